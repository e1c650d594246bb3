/*
 * Client end of a Unix stream socket. connect checks who serves it before keeping the descriptor
 * in handle_, and the other calls work on that descriptor, with -1 meaning closed. The socket is
 * non-blocking, so the reading calls report 0 when nothing is queued and nullopt at end of stream
 * or on failure.
 */
#include "platform/local_channel.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tensimo {

std::string local_channel_path(std::string_view name) {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path = runtime_dir != nullptr && runtime_dir[0] != '\0' ? runtime_dir : "/tmp";
    path += '/';
    path += name;
    return path;
}

void LocalChannel::close() {
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
}

namespace {

// The credentials are the kernel's own record of the listening side, not something the peer sends.
bool served_by_own_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == getuid();
}

}  // namespace

bool LocalChannel::connect(std::string_view name) {
    close();
    const std::string path = local_channel_path(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte must stay free for the terminating zero, which the zeroed address supplies: with
    // Linux's 108 bytes, a path of 107 fits.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());

    // Non-blocking from the start: a server whose backlog is full must not stall the caller.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !served_by_own_user(fd)) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

std::optional<std::size_t> LocalChannel::bytes_waiting() {
    if (handle_ == -1)
        return std::nullopt;
    const int fd = static_cast<int>(handle_);
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0)
        return errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
    // POLLHUP is not a failure yet, because bytes sent before the hang-up may still be queued.
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0)
        return std::nullopt;
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return std::nullopt;
    if (waiting > 0)
        return static_cast<std::size_t>(waiting);
    if ((entry.revents & (POLLIN | POLLHUP)) == 0)
        return 0;
    // Readable with nothing queued: either the server closed its end or data raced in.
    char probe = 0;
    // Peeking leaves the byte in the queue for read_waiting; a result of 0 means end of stream.
    const ssize_t peeked = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0)
        return 1;
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return std::nullopt;
}

std::optional<std::size_t> LocalChannel::read_waiting(char* buffer, std::size_t size) {
    if (handle_ == -1)
        return std::nullopt;
    // A recv of 0 bytes could return 0, which is taken for end of stream below.
    if (size == 0)
        return 0;
    const ssize_t got = recv(static_cast<int>(handle_), buffer, size, MSG_DONTWAIT);
    if (got > 0)
        return static_cast<std::size_t>(got);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return std::nullopt;
}

bool LocalChannel::write_all(std::string_view text) {
    if (handle_ == -1)
        return false;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A full socket
    // buffer can cut the text short; the rest is not retried.
    const ssize_t sent = send(static_cast<int>(handle_), text.data(), text.size(), MSG_NOSIGNAL);
    return sent >= 0 && static_cast<std::size_t>(sent) == text.size();
}

}  // namespace tensimo
