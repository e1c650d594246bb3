#pragma once

namespace tensimo {

// Failures that every supply family's set-point writing reports alike.
inline constexpr const char* setpoints_not_confirmed =
    "Zasilacz nie potwierdził obu nastaw przy OFF; bez ponawiania";
inline constexpr const char* stale_preset = "Anulowano nieaktualną szybką nastawę";

}  // namespace tensimo
