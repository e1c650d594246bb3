/*
 * Turns a supply's text reply into a finite number, throwing one message for a blank reply and
 * another for one that is not wholly a number.
 */
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "devices/bus.hpp"
#include "types/messages.hpp"

namespace tensimo {

double parse_number(std::string_view reply) {
    const std::size_t first = reply.find_first_not_of(" \r\n\t");
    if (first == std::string_view::npos)
        throw std::runtime_error(messages::no_measurement);
    const char* begin = reply.data() + first;
    const char* end = reply.data() + reply.size();
    double value = 0;
    // from_chars ignores the locale and accepts neither a plus sign nor hexadecimal here.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    const std::string_view rest(stop, static_cast<std::size_t>(end - stop));
    // Only white space may follow the number: "5.000\r\n" gives 5, "5.0V" throws, and so does
    // "nan", which from_chars itself accepts.
    if (error != std::errc() || !std::isfinite(value) || rest.find_first_not_of(" \t\n\v\f\r") != rest.npos)
        throw std::runtime_error(messages::invalid_measurement);
    return value;
}

}  // namespace tensimo
