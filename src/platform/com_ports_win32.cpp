/*
 * Answers questions about serial ports on Windows by two routes: presence comes from the DOS
 * device name, the description from a walk over the present devices of the ports class. Both first
 * ask com_device_path, so a name it maps to nothing reaches neither lookup. The DeviceTree
 * arguments are ignored.
 */
#include "platform/com_ports.hpp"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

// A port's name is a DOS device name that its driver created; asking for the
// name's target tells whether it exists, whatever driver made it.
bool dos_device_exists(const std::wstring& com_name) {
    wchar_t target[1024];
    return QueryDosDeviceW(com_name.c_str(), target, 1024) != 0;
}

// The "PortName" value in the device's hardware key: the COMn name it was given.
std::string port_name_of(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    // One wchar_t is held back, so the zeroed last element still ends the string when the stored
    // value has no terminator.
    DWORD size = sizeof name - sizeof name[0];
    DWORD type = 0;
    const LSTATUS result =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return to_utf8(name);
}

// "USB-SERIAL CH340 (COM3)" without the port name it ends with.
std::string friendly_name_of(HDEVINFO devices, SP_DEVINFO_DATA& device, const std::string& com_name) {
    wchar_t text[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(text), sizeof text - sizeof text[0],
                                           nullptr))
        return {};
    std::string name = to_utf8(text);
    const std::string repeated = " (" + com_name + ")";
    if (name.ends_with(repeated))
        name.resize(name.size() - repeated.size());
    return name;
}

}  // namespace

std::string com_device_path(const std::string& com_name) {
    const std::optional<long> number = com_port_number(com_name);
    // Digits that overflow come back from com_port_number as 1'000'000, so the upper bound rejects
    // them; the lower one rejects COM0.
    if (!number || *number < 1 || *number >= 1'000'000)
        return {};
    // Ports above COM9 open only with the device prefix. The number is printed afresh, so "COM007"
    // gives COM7 here.
    return "\\\\.\\COM" + std::to_string(*number);
}

bool com_port_present(const std::string& com_name) {
    return !com_device_path(com_name).empty() && dos_device_exists(to_wide(com_name));
}

bool com_port_present(const std::string& name, const DeviceTree&) { return com_port_present(name); }

std::string com_port_description(const std::string& com_name, const DeviceTree&) {
    if (com_device_path(com_name).empty())
        return {};
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return {};
    std::string description;
    SP_DEVINFO_DATA device{};
    // SetupDiEnumDeviceInfo fails unless the size is set beforehand.
    device.cbSize = sizeof device;
    // Stops at the first description found; a matching device without a friendly name lets the
    // search go on.
    for (DWORD index = 0; description.empty() && SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        if (port_name_of(devices, device) == com_name)
            description = friendly_name_of(devices, device, com_name);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return description;
}

}  // namespace tensimo
