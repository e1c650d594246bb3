#include "platform/serial_port.hpp"

#include <algorithm>

#include <windows.h>

#include "platform/com_ports.hpp"
#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

constexpr DWORD write_timeout_ms = 300;
constexpr DWORD read_timeout_ms = static_cast<DWORD>(serial_read_timeout / 1'000'000);

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A read returns what has arrived once the total time-out passes (at once with
// 0), never waiting for more bytes between characters.
bool set_timeouts(HANDLE port, DWORD read_ms) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = read_ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = write_timeout_ms;
    return SetCommTimeouts(port, &timeouts) != 0;
}

// 8N1 at the line's speed, binary, no flow control of any kind; the modem lines
// held as the model wants them. Other flags stay as the driver had them.
bool configure(HANDLE port, const SerialLineSettings& line) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    (void)GetCommState(port, &dcb);
    dcb.BaudRate = static_cast<DWORD>(line.speed);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = line.assert_dtr_rts ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = line.assert_dtr_rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(port, &dcb))
        return false;
    // Some drivers apply the DCB's modem lines only on the next open; say it again.
    (void)EscapeCommFunction(port, line.assert_dtr_rts ? SETDTR : CLRDTR);
    (void)EscapeCommFunction(port, line.assert_dtr_rts ? SETRTS : CLRRTS);
    (void)set_timeouts(port, read_timeout_ms);
    return true;
}

}  // namespace

SerialOpenResult SerialPort::open(const std::string& name, const SerialLineSettings& line) {
    close();
    if (!com_port_number(name))
        return SerialOpenResult::bad_name;
    const std::string path = com_device_path(name);
    if (path.empty())
        return SerialOpenResult::unavailable;
    // No sharing: a port another program holds cannot be opened, nor this one by others.
    const HANDLE port = CreateFileW(to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return SerialOpenResult::unavailable;
    if (GetFileType(port) != FILE_TYPE_CHAR) {
        CloseHandle(port);
        return SerialOpenResult::unavailable;
    }
    handle_ = reinterpret_cast<std::intptr_t>(port);
    return configure(port, line) ? SerialOpenResult::ok : SerialOpenResult::configure_failed;
}

void SerialPort::close() {
    if (handle_ != -1)
        CloseHandle(native(handle_));
    handle_ = -1;
}

bool SerialPort::write_all(const void* data, std::size_t size) {
    if (handle_ == -1 || size > MAXDWORD)
        return false;
    DWORD written = 0;
    return WriteFile(native(handle_), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

long SerialPort::read_some(void* buffer, std::size_t capacity, Nanos max_wait) {
    if (handle_ == -1)
        return -1;
    const HANDLE port = native(handle_);
    // The port's time-out is the longest wait; a shorter one is set for this read only.
    const DWORD wait_ms = static_cast<DWORD>(std::clamp<Nanos>(max_wait / 1'000'000, 0, read_timeout_ms));
    const bool shorter = wait_ms != read_timeout_ms && set_timeouts(port, wait_ms);
    DWORD got = 0;
    const bool ok = ReadFile(port, buffer, static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD)),
                             &got, nullptr) != 0;
    if (shorter)
        (void)set_timeouts(port, read_timeout_ms);
    if (!ok)
        return -1;
    // A quiet line and a vanished device both read nothing in time; the driver's
    // state tells them apart, so that a gone port fails as the header promises.
    if (got == 0 && !healthy())
        return -1;
    return static_cast<long>(got);
}

void SerialPort::discard_input() {
    if (handle_ != -1)
        (void)PurgeComm(native(handle_), PURGE_RXCLEAR);
}

void SerialPort::discard_all() {
    if (handle_ != -1)
        (void)PurgeComm(native(handle_), PURGE_TXCLEAR | PURGE_RXCLEAR);
}

bool SerialPort::healthy() const {
    if (handle_ == -1)
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(native(handle_), &errors, &status) != 0;
}

}  // namespace tensimo
