#pragma once

#include <cstdint>

namespace tensimo {

// Client end of a per-user local channel of the companion app (a named pipe on
// Windows, a Unix stream socket elsewhere). Move-only; closes itself.
class LocalChannel {
public:
    LocalChannel() = default;
    ~LocalChannel() { close(); }
    LocalChannel(LocalChannel&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    LocalChannel& operator=(LocalChannel&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = -1;
        }
        return *this;
    }
    LocalChannel(const LocalChannel&) = delete;
    LocalChannel& operator=(const LocalChannel&) = delete;

    bool is_open() const { return handle_ != -1; }
    void close();

private:
    std::intptr_t handle_ = -1;
};

}  // namespace tensimo
