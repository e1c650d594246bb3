#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/time.hpp"
#include "types/messages.hpp"

namespace tensimo {

// A pending START/STOP (preset -1) or quick preset (0..5) request.
struct ControlRequest {
    bool output_was_on = false;
    std::uint64_t generation = 0;
    Nanos requested_at = 0;
    std::string control_session;
    int preset = -1;
};

// A key press the guards turned away: which key (as in ControlRequest) and the one
// reason, a message key.
struct PressRefusal {
    int preset = -1;
    const char* reason = "";
};

inline constexpr const char* initial_preset_info = messages::preset_note;

// The hand-off from the hotkeys and the property sheet to a source's worker. A key
// press is checked against the display board and leaves at most one request here;
// the worker takes it at the start of its next cycle, or between two exchanges of
// the poll it is in. The non-atomic fields are guarded by the display board's mutex,
// because a press reads the board and a settings change cancels a waiting request
// in the same step.
struct ControlInbox {
    std::optional<ControlRequest> pending;
    // Refusals the worker has yet to name in the log and on the status line.
    std::vector<PressRefusal> refusals;
    std::string preset_info = initial_preset_info;
    Nanos toggle_pressed_at = 0;
    std::array<Nanos, 6> preset_pressed_at{};

    // Set from the press until the worker has finished the request.
    std::atomic<bool> busy{false};
    std::atomic<bool> read_ip_requested{false};
};

}  // namespace tensimo
