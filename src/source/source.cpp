/*
 * Ties one host source to its render and worker threads, from construction to teardown. Host
 * callbacks change the board under board.mutex, or raise a flag in the inbox, and then notify
 * board.wake so that a waiting thread looks again. Start-up runs under live_sources_mutex and
 * undoes itself when something throws. On destroy the source leaves the registries first; then its
 * host callbacks are removed, the threads are joined and the readings file is closed.
 */
#include "source/source.hpp"

#include <algorithm>

#include "control/hotkeys.hpp"
#include "i18n/translate.hpp"
#include "platform/page_memory.hpp"
#include "platform/thread_name.hpp"
#include "render/render_loop.hpp"
#include "worker/run.hpp"
#include "source/host_compat.hpp"
#include "source/registry.hpp"
#include "source/settings_reader.hpp"
#include "worker/host_entry.hpp"
#include "worker/host_settings_task.hpp"
#include "worker/view_directory.hpp"

namespace tensimo {
namespace {

// The toggle shares on_control_hotkey with the presets; -1 sets it apart from the preset numbers 0
// to 5.
void toggle_hotkey_pressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    host_entry("hotkey", [&] {
        auto& source = *static_cast<Source*>(data);
        on_control_hotkey(source.board, source.inbox, pressed, -1);
    });
}

void preset_hotkey_pressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    host_entry("hotkey", [&] {
        const auto& context = *static_cast<PresetHotkeyContext*>(data);
        on_control_hotkey(context.source->board, context.source->inbox, pressed, context.preset);
    });
}

// The host frees a source's old name when it is renamed, on whichever thread renames
// it; the worker logs with the board's copy, set here after the host has the new name.
void keep_name(void* data, calldata_t* call) {
    host_entry("rename", [&] {
        auto& board = static_cast<Source*>(data)->board;
        const char* name = calldata_string(call, "new_name");
        std::lock_guard lock(board.mutex);
        board.name = name ? name : "";
    });
}

signal_handler_t* signals_of(obs_source_t* source) {
    return source ? obs_source_get_signal_handler(source) : nullptr;
}

void energy_reset_hotkey_pressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    auto& source = *static_cast<Source*>(data);
    on_energy_reset_hotkey(source.board, source.inbox, pressed);
}

}  // namespace

Source::Source(obs_data_t* host_settings, obs_source_t* host_source) : source(host_source) {
    board.settings = read_settings(host_settings);
    start(host_settings);
}

// After destroy this second shutdown finds the hotkey ids invalid and the threads joined. Without
// it, a thread still joinable would terminate the process when its member is destroyed.
Source::~Source() { shutdown(); }

void Source::start(obs_data_t* host_settings) {
    ModuleRegistry& r = registry();
    std::lock_guard live_lock(r.live_sources_mutex);
    r.live_sources.push_back(this);
    try {
        // The board is written without its mutex here: neither thread runs yet, and the rename
        // handler is connected after the first name is in.
        if (const char* name = source ? obs_source_get_name(source) : nullptr)
            board.name = name;
        if (signal_handler_t* signals = signals_of(source))
            signal_handler_connect(signals, "rename", keep_name, this);
        ids = source_identity(source, host_settings);
        view->is_follower = !board.settings.follow_source.empty();
        publish_view(ids, view);
        obs_source_set_async_unbuffered(source, true);
        hotkeys.toggle = obs_hotkey_register_source(
            source, toggle_hotkey_name, toggle_hotkey_description(board.settings.language).c_str(),
            toggle_hotkey_pressed, this);
        for (int preset = 0; preset < 6; ++preset) {
            const auto i = static_cast<std::size_t>(preset);
            // libobs keeps the bare pointer it gets as callback data, so the context sits in a
            // member array that lives as long as the source.
            preset_contexts[i] = {this, preset};
            hotkeys.presets[i] =
                obs_hotkey_register_source(source, preset_hotkey_name(preset).c_str(),
                                           preset_hotkey_description(board.settings.language, preset).c_str(),
                                           preset_hotkey_pressed, &preset_contexts[i]);
        }
        hotkeys.energy_reset =
            obs_hotkey_register_source(source, energy_reset_hotkey_name,
                                       translate(board.settings.language, messages::energy_reset).c_str(),
                                       energy_reset_hotkey_pressed, this);
        render_thread = std::thread([this] {
            name_current_thread(render_thread_name);
            render_loop(board, source);
        });
        if (construction_probe)
            construction_probe(*this);
        worker_thread = std::thread([this] {
            name_current_thread(worker_thread_name);
            run_worker({board, inbox, view, source, recorder});
        });
    } catch (...) {
        // A constructor that throws does not run ~Source, so the threads must be joined here. If
        // the probe throws, for instance, the render thread is running and the worker was not
        // started; the joinable checks in shutdown cover both.
        shutdown();
        forget_view();
        // The lock has been held since push_back, so the last entry is still this source.
        r.live_sources.pop_back();
        throw;
    }
}

void Source::forget_view() { withdraw_view(view); }

void Source::shutdown() {
    board.stop = true;
    if (signal_handler_t* signals = signals_of(source))
        signal_handler_disconnect(signals, "rename", keep_name, this);
    // Setting an id back to invalid is what lets a second run pass over a hotkey already
    // unregistered.
    if (hotkeys.toggle != OBS_INVALID_HOTKEY_ID) {
        obs_hotkey_unregister(hotkeys.toggle);
        hotkeys.toggle = OBS_INVALID_HOTKEY_ID;
    }
    if (hotkeys.energy_reset != OBS_INVALID_HOTKEY_ID) {
        obs_hotkey_unregister(hotkeys.energy_reset);
        hotkeys.energy_reset = OBS_INVALID_HOTKEY_ID;
    }
    for (obs_hotkey_id& id : hotkeys.presets) {
        if (id != OBS_INVALID_HOTKEY_ID) {
            obs_hotkey_unregister(id);
            id = OBS_INVALID_HOTKEY_ID;
        }
    }
    {
        // Taking the lock orders the flag before any waiter's predicate check.
        std::lock_guard lock(board.mutex);
    }
    board.wake.notify_all();
    if (worker_thread.joinable())
        worker_thread.join();
    if (render_thread.joinable())
        render_thread.join();
    // The worker was handed the recorder, so the file is closed after its thread has ended.
    recorder.stop();
}

void Source::destroy() {
    // Out of the registries first, then the threads are joined with no module
    // lock held: a worker may sit in a slow exchange for seconds, and the property
    // sheets on the host's window thread take the same lock to list sources.
    // Unload no longer finds the source, so nothing else joins its threads; it
    // waits for the source to be gone before the module and the host go away.
    ModuleRegistry& r = registry();
    {
        std::lock_guard live_lock(r.live_sources_mutex);
        forget_view();
        std::erase(r.live_sources, this);
        // Counted in the same locked step as the removal; otherwise unload could see an empty list
        // and a zero count while the threads still run.
        ++r.sources_leaving;
    }
    {
        std::lock_guard view_lock(view->mutex);
        view->alive = false;
    }
    shutdown();
    return_free_memory();
    {
        std::lock_guard live_lock(r.live_sources_mutex);
        --r.sources_leaving;
    }
    r.sources_left.notify_all();
}

// The queued write carries a copy of the id instead of this, since it may run after the source is
// gone.
void Source::update(obs_data_t* host_settings) {
    // The host may run update off its UI thread; the write goes through the UI queue.
    if (own_id_missing(host_settings, ids.id))
        edit_settings_on_ui_thread(
            source, [id = ids.id](obs_source_t*, obs_data_t* settings) { keep_own_id(settings, id); });
    std::string language;
    {
        std::lock_guard lock(board.mutex);
        board.settings = read_settings(host_settings);
        language = board.settings.language;
        ++board.settings_generation;
        // A command still waiting was queued under the previous settings and is not carried over;
        // busy is cleared with it, or it would stay set for a command that no longer exists.
        if (inbox.pending) {
            inbox.pending.reset();
            inbox.busy = false;
        }
        ++board.revision;
        board.frame_asked = true;
    }
    describe_hotkeys(hotkeys, language);
    board.wake.notify_all();
}

// Writes straight into the object the host passes, where update uses the UI queue, so the id is
// there when the host stores it.
void Source::save(obs_data_t* host_settings) { keep_own_id(host_settings, ids.id); }

void Source::show() {
    {
        std::lock_guard lock(board.mutex);
        board.visible = true;
        ++board.revision;
        board.frame_asked = true;
    }
    board.wake.notify_all();
}

void Source::hide() {
    {
        std::lock_guard lock(board.mutex);
        board.visible = false;
        ++board.revision;
        board.frame_asked = true;
    }
    board.wake.notify_all();
}

// The flag is set outside the lock, and the empty locked block makes up for that: a thread that
// has just tested its wait condition holds the mutex until it sleeps, so the notify cannot fall
// between test and sleep and be lost. The two requests below work the same way.
void Source::request_energy_reset() {
    inbox.energy_reset_requested = true;
    { std::lock_guard lock(board.mutex); }
    board.wake.notify_all();
}

void Source::request_detect() {
    inbox.detect_requested = true;
    { std::lock_guard lock(board.mutex); }
    board.wake.notify_all();
}

void Source::request_read_ip() {
    inbox.read_ip_requested = true;
    { std::lock_guard lock(board.mutex); }
    board.wake.notify_all();
}

}  // namespace tensimo
