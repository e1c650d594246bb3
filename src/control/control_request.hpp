#pragma once

#include "types/control_inbox.hpp"
#include "types/display_board.hpp"

namespace tensimo {

// Checks a key press against the displayed state and queues a request for the worker.
void accept_control_request(DisplayBoard& board, ControlInbox& inbox, int preset);

}  // namespace tensimo
