#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tensimo {

// The host shows a long description as a tooltip with one row per line of the
// text, however wide the screen. Breaks the text at blanks into lines of at most
// `columns` characters (counted as UTF-8 code points); a word longer than that
// gets a line of its own, and line breaks already in the text stay.
inline constexpr std::size_t tooltip_columns = 60;

std::string tooltip_lines(std::string_view text, std::size_t columns = tooltip_columns);

}  // namespace tensimo
