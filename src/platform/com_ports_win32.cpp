#include "platform/com_ports.hpp"

#include <windows.h>

#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

// A port's name is a DOS device name that its driver created; asking for the
// name's target tells whether it exists, whatever driver made it.
bool dos_device_exists(const std::wstring& com_name) {
    wchar_t target[1024];
    return QueryDosDeviceW(com_name.c_str(), target, 1024) != 0;
}

}  // namespace

std::string com_device_path(const std::string& com_name) {
    const std::optional<long> number = com_port_number(com_name);
    if (!number || *number < 1 || *number >= 1'000'000)
        return {};
    return "\\\\.\\COM" + std::to_string(*number);
}

bool com_port_present(const std::string& com_name) {
    return !com_device_path(com_name).empty() && dos_device_exists(to_wide(com_name));
}

}  // namespace tensimo
