#include "control/execute_control.hpp"

#include <stdexcept>

namespace tensimo {

// No command reaches a supply until the control sequences exist.
void request_output_toggle(Bus&, const SourceSettings&, bool, const std::string&, const StillCurrent&) {
    throw std::runtime_error("Nie wysłano żądania START/STOP");
}

void request_preset(Bus&, const SourceSettings&, int, const std::string&, const StillCurrent&) {
    throw std::runtime_error("Nie wysłano żądania START/STOP");
}

}  // namespace tensimo
