#include "source/source.hpp"

#include <algorithm>

#include "control/hotkeys.hpp"
#include "module/host_compat.hpp"
#include "module/registry.hpp"
#include "platform/thread_name.hpp"
#include "render/render_loop.hpp"
#include "worker/host_settings_task.hpp"

namespace tensimo {
namespace {

void toggle_hotkey_pressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    on_control_hotkey(*static_cast<Source*>(data), pressed, -1);
}

void preset_hotkey_pressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    const auto& context = *static_cast<PresetHotkeyContext*>(data);
    on_control_hotkey(*context.source, pressed, context.preset);
}

}  // namespace

Source::Source(obs_data_t* host_settings, obs_source_t* host_source) : source(host_source) {
    preset_hotkeys.fill(OBS_INVALID_HOTKEY_ID);
    settings = read_settings(host_settings);
    start(host_settings);
}

Source::~Source() { shutdown(); }

void Source::start(obs_data_t* host_settings) {
    ModuleRegistry& r = registry();
    std::lock_guard live_lock(r.live_sources_mutex);
    r.live_sources.push_back(this);
    try {
        ids = source_identity(source, host_settings);
        view->is_follower = !settings.follow_source.empty();
        {
            std::lock_guard views_lock(r.shared_views_mutex);
            r.shared_views.push_back({ids, view});
        }
        obs_source_set_async_unbuffered(source, true);
        toggle_hotkey = obs_hotkey_register_source(source, toggle_hotkey_name,
                                                   toggle_hotkey_description(settings.language).c_str(),
                                                   toggle_hotkey_pressed, this);
        for (int preset = 0; preset < 6; ++preset) {
            const auto i = static_cast<std::size_t>(preset);
            preset_contexts[i] = {this, preset};
            preset_hotkeys[i] =
                obs_hotkey_register_source(source, preset_hotkey_name(preset).c_str(),
                                           preset_hotkey_description(settings.language, preset).c_str(),
                                           preset_hotkey_pressed, &preset_contexts[i]);
        }
        render_thread = std::thread([this] {
            name_current_thread(render_thread_name);
            render_loop(*this);
        });
        if (construction_probe)
            construction_probe(*this);
        worker_thread = std::thread([this] {
            name_current_thread(worker_thread_name);
            run();
        });
    } catch (...) {
        shutdown();
        forget_view();
        r.live_sources.pop_back();
        throw;
    }
}

void Source::forget_view() {
    ModuleRegistry& r = registry();
    std::lock_guard views_lock(r.shared_views_mutex);
    std::erase_if(r.shared_views, [this](const PublishedView& p) { return p.view.lock() == view; });
}

void Source::shutdown() {
    stop = true;
    if (toggle_hotkey != OBS_INVALID_HOTKEY_ID) {
        obs_hotkey_unregister(toggle_hotkey);
        toggle_hotkey = OBS_INVALID_HOTKEY_ID;
    }
    for (obs_hotkey_id& id : preset_hotkeys) {
        if (id != OBS_INVALID_HOTKEY_ID) {
            obs_hotkey_unregister(id);
            id = OBS_INVALID_HOTKEY_ID;
        }
    }
    {
        // Taking the lock orders the flag before any waiter's predicate check.
        std::lock_guard lock(mutex);
    }
    wake.notify_all();
    if (worker_thread.joinable())
        worker_thread.join();
    if (render_thread.joinable())
        render_thread.join();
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
        ++r.sources_leaving;
    }
    {
        std::lock_guard view_lock(view->mutex);
        view->alive = false;
    }
    shutdown();
    {
        std::lock_guard live_lock(r.live_sources_mutex);
        --r.sources_leaving;
    }
    r.sources_left.notify_all();
}

void Source::update(obs_data_t* host_settings) {
    // The host may run update off its UI thread; the write goes through the UI queue.
    if (own_id_missing(host_settings, ids.id))
        edit_settings_on_ui_thread(
            source, [id = ids.id](obs_source_t*, obs_data_t* settings) { keep_own_id(settings, id); });
    std::string language;
    {
        std::lock_guard lock(mutex);
        settings = read_settings(host_settings);
        language = settings.language;
        ++settings_generation;
        if (pending_control) {
            pending_control.reset();
            control_busy = false;
        }
        ++revision;
    }
    describe_hotkeys(*this, language);
    wake.notify_all();
}

void Source::save(obs_data_t* host_settings) { keep_own_id(host_settings, ids.id); }

void Source::show() {
    {
        std::lock_guard lock(mutex);
        visible = true;
        ++revision;
    }
    wake.notify_all();
}

void Source::hide() {
    {
        std::lock_guard lock(mutex);
        visible = false;
        ++revision;
    }
    wake.notify_all();
}

void Source::request_read_ip() {
    read_ip_requested = true;
    { std::lock_guard lock(mutex); }
    wake.notify_all();
}

}  // namespace tensimo
