#pragma once

// The one way a number becomes text for a readings file, a device command or a
// drawn frame: fixed notation with a dot whatever the host's locale, and nothing
// but the digits that were formatted. A number that is not finite, or too large to
// be a measurement or a set-point, has no text at all, so no caller can write a
// field or a command out of it by mistake.

#include <optional>
#include <string>

namespace tensimo {

// Numbers whose size reaches this have no text: no supply measures or is set to
// anything near it, and a double no longer holds four decimals beyond it.
inline constexpr double number_text_limit = 1e12;
inline constexpr int most_text_decimals = 6;

// `value` with `decimals` digits after the dot (clamped to 0…6), rounded to
// nearest; a negative zero is written without its sign. Nothing when `value` is
// NaN, infinite or of a size of `number_text_limit` or more.
std::optional<std::string> fixed_text(double value, int decimals);

}  // namespace tensimo
