#include "control/control_request.hpp"

namespace tensimo {

// Output control is not wired to the supplies yet: presses are accepted by the
// hotkeys and go no further.
void accept_control_request(Source&, int) {}

}  // namespace tensimo
