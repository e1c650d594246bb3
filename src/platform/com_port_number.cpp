/*
 * Parses "COM" plus decimal digits into a number and cuts a list caption back to its port name,
 * without asking the system.
 */
#include "platform/com_ports.hpp"

#include <algorithm>
#include <charconv>

namespace tensimo {

std::optional<long> com_port_number(const std::string& name) {
    if (name.size() < 4 || !name.starts_with("COM"))
        return std::nullopt;
    const char* first = name.data() + 3;
    const char* last = name.data() + name.size();
    // Checked before parsing because from_chars accepts a minus sign and would read "COM-1" as -1.
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last)
        return 1'000'000;  // too many digits: a COM name, but no such port
    return number;
}

std::string com_port_value(const std::string& stored) {
    const auto mark = stored.find(com_caption_mark);
    return mark == std::string::npos ? stored : stored.substr(0, mark);
}

}  // namespace tensimo
