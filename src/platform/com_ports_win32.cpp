#include "platform/com_ports.hpp"

#include <windows.h>

#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

// Serial port drivers list the ports they created under this key: one value
// per port, named after the driver's device object, holding the "COMn" name.
bool listed_in_serialcomm(const std::wstring& com_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD index = 0; !found; ++index) {
        wchar_t value_name[256];
        DWORD value_name_length = 256;
        wchar_t data[64] = {};
        DWORD data_size = sizeof data - sizeof(wchar_t);  // room left for a terminator
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, value_name, &value_name_length, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &data_size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        found = _wcsicmp(data, com_name.c_str()) == 0;
    }
    RegCloseKey(key);
    return found;
}

}  // namespace

std::string com_device_path(const std::string& com_name) {
    const std::optional<long> number = com_port_number(com_name);
    if (!number || *number < 1 || *number >= 1'000'000)
        return {};
    return "\\\\.\\COM" + std::to_string(*number);
}

bool com_port_present(const std::string& com_name) {
    return !com_device_path(com_name).empty() && listed_in_serialcomm(to_wide(com_name));
}

}  // namespace tensimo
