#include "types/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tensimo {

std::optional<std::string> fixed_text(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) >= number_text_limit)
        return std::nullopt;
    if (value == 0)
        value = 0;
    // Thirteen digits, a sign, a dot and six decimals fit with room to spare.
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                       std::clamp(decimals, 0, most_text_decimals));
    if (written.ec != std::errc())
        return std::nullopt;
    std::string result(text, written.ptr);
    // A small negative number rounds to "-0.000"; it is written as the zero it shows.
    if (result.find_first_not_of("-0.") == std::string::npos)
        result.erase(0, result.front() == '-' ? 1 : 0);
    return result;
}

}  // namespace tensimo
