#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tensimo {

// Where the channel of this name lives: "\\.\pipe\<name>" on Windows; on other
// systems a socket "<name>" in $XDG_RUNTIME_DIR, or in /tmp when that is unset.
std::string local_channel_path(std::string_view name);

// Client end of a per-user local channel of the companion app (a named pipe on
// Windows, a Unix stream socket elsewhere). Move-only; closes itself. Nothing
// on it blocks except `write_all`, which hands the text over in one call.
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

    // Connects to the channel of this name (closing any previous one). False when
    // nobody serves it, or when its server runs under another user account: such a
    // server could impersonate the app, so it is treated as absent.
    bool connect(std::string_view name);

    // How many bytes can be read at once; nullopt when the channel failed or its
    // server closed it and nothing is left to read.
    std::optional<std::size_t> bytes_waiting();

    // Reads up to `size` bytes that are already waiting; nullopt on failure or end of stream.
    std::optional<std::size_t> read_waiting(char* buffer, std::size_t size);

    // Writes the whole text in one call; false when it failed or was cut short.
    bool write_all(std::string_view text);

private:
    std::intptr_t handle_ = -1;
};

}  // namespace tensimo
