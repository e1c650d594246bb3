#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.hpp"

namespace tensimo {

enum class SerialOpenResult {
    ok,
    bad_name,     // neither "COMn" nor an absolute path to a terminal device
    unavailable,  // missing, held by another program, not openable, or a terminal that is no serial port
    configure_failed,
};

struct SerialLineSettings {
    int speed = 9600;             // 8N1, no flow control
    bool assert_dtr_rts = false;  // both modem lines asserted, or both cleared
};

// An exclusively opened serial port in raw mode. Move-only; closes itself.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(SerialPort&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    SerialPort& operator=(SerialPort&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = -1;
        }
        return *this;
    }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and configures the port; on a configure failure the port stays open.
    SerialOpenResult open(const std::string& name, const SerialLineSettings& line);
    bool is_open() const { return handle_ != -1; }
    void close();

    // Writes everything within 300 ms; false on failure or a short write.
    bool write_all(const void* data, std::size_t size);
    // Waits at most max_wait (never more than 10 ms) for input, then returns the
    // number of bytes read: 0 when nothing arrived, -1 on failure.
    long read_some(void* buffer, std::size_t capacity, Nanos max_wait);
    void discard_input();
    void discard_all();
    // False once the device is gone (unplugged adapter, closed pseudo-terminal).
    bool healthy() const;

private:
    std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
};

// The longest a single read waits for input.
inline constexpr Nanos serial_read_timeout = 10'000'000;

}  // namespace tensimo
