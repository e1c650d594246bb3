#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <obs.h>

#include "source/settings.hpp"
#include "worker/reading.hpp"
#include "worker/shared_view.hpp"
#include "worker/source_ids.hpp"

namespace tensimo {

class Source;

// A pending START/STOP (preset -1) or quick preset (0..5) request.
struct ControlRequest {
    bool output_was_on = false;
    std::uint64_t generation = 0;
    Nanos requested_at = 0;
    std::string control_session;
    int preset = -1;
};

// What each source's two threads are called in process viewers and profilers.
inline constexpr const char* worker_thread_name = "tensimo-worker";
inline constexpr const char* render_thread_name = "tensimo-render";

struct PresetHotkeyContext {
    Source* source = nullptr;
    int preset = 0;
};

inline constexpr const char* initial_preset_info =
    "Szybkie nastawy działają przy wyjściu OFF. START/STOP pozostaje osobnym skrótem.";

// One instance of the source type: settings, displayed state, history, the view
// published for followers, hotkeys, a pending control request and two threads.
class Source {
public:
    // Construction registers the source with the module and starts its threads.
    // Throws when anything fails; whatever was started is stopped again.
    Source(obs_data_t* host_settings, obs_source_t* host_source);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Full teardown for the host's destroy; the object may be deleted afterwards.
    void destroy();
    // Stop flag, hotkeys unregistered, threads joined. Safe to run repeatedly.
    void shutdown();
    // Drops the published view, so that followers stop finding this source.
    void forget_view();
    void update(obs_data_t* host_settings);
    // The host is about to store the settings with the scene collection.
    void save(obs_data_t* host_settings);
    void show();
    void hide();
    void request_read_ip();

    // Worker thread body.
    void run();

    // Set during construction, then only read.
    obs_source_t* const source;
    SourceIds ids;
    const std::shared_ptr<SharedView> view = std::make_shared<SharedView>();
    std::array<PresetHotkeyContext, 6> preset_contexts{};
    obs_hotkey_id toggle_hotkey = OBS_INVALID_HOTKEY_ID;
    std::array<obs_hotkey_id, 6> preset_hotkeys;
    std::thread worker_thread;
    std::thread render_thread;

    // Guarded by mutex; wake is shared by the worker and the render thread.
    std::mutex mutex;
    std::condition_variable wake;
    SourceSettings settings;
    Reading display;
    History history;
    std::uint64_t revision = 1;
    std::optional<ControlRequest> pending_control;
    std::string preset_info = initial_preset_info;
    Nanos toggle_pressed_at = 0;
    std::array<Nanos, 6> preset_pressed_at{};

    std::atomic<bool> stop{false};
    std::atomic<bool> visible{false};
    std::atomic<bool> read_ip_requested{false};
    std::atomic<bool> control_busy{false};
    std::atomic<bool> toggle_key_down{false};
    std::array<std::atomic<bool>, 6> preset_key_down{};
    std::atomic<std::uint64_t> settings_generation{0};

    // Runs during construction between the start of the two threads when set, so
    // tests can make construction fail at its most delicate point.
    static inline void (*construction_probe)(Source&) = nullptr;

private:
    void start(obs_data_t* host_settings);
};

}  // namespace tensimo
