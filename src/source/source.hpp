#pragma once

#include <array>
#include <memory>
#include <thread>

#include <obs.h>

#include "control/hotkeys.hpp"
#include "types/control_inbox.hpp"
#include "types/display_board.hpp"
#include "types/shared_view.hpp"
#include "types/source_ids.hpp"
#include "worker/readings_recorder.hpp"

namespace tensimo {

class Source;

// What each source's two threads are called in process viewers and profilers.
inline constexpr const char* worker_thread_name = "tensimo-worker";
inline constexpr const char* render_thread_name = "tensimo-render";

struct PresetHotkeyContext {
    Source* source = nullptr;
    int preset = 0;
};

// One instance of the source type. It owns the two hand-offs between its threads
// (the display board from the worker to the render thread, the control inbox from
// the hotkeys to the worker), the view published for followers, its hotkeys and
// the two threads, and it wires them to the host.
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
    // Stop flag, hotkeys unregistered, threads joined, readings file closed. Safe
    // to run repeatedly.
    void shutdown();
    // Drops the published view, so that followers stop finding this source.
    void forget_view();
    void update(obs_data_t* host_settings);
    // The host is about to store the settings with the scene collection.
    void save(obs_data_t* host_settings);
    void show();
    void hide();
    void request_read_ip();
    void request_energy_reset();
    // The "Detect supply" button: the worker probes the port on its next turn.
    void request_detect();

    // Set during construction, then only read.
    obs_source_t* const source;
    SourceIds ids;
    const std::shared_ptr<SharedView> view = std::make_shared<SharedView>();
    std::array<PresetHotkeyContext, 6> preset_contexts{};
    SourceHotkeys hotkeys;
    std::thread worker_thread;
    std::thread render_thread;

    DisplayBoard board;
    ControlInbox inbox;
    // The readings file of the recording in progress, when the source writes one.
    ReadingsRecorder recorder;

    // Runs during construction between the start of the two threads when set, so
    // tests can make construction fail at its most delicate point.
    static inline void (*construction_probe)(Source&) = nullptr;

private:
    void start(obs_data_t* host_settings);
};

}  // namespace tensimo
