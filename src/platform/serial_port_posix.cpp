#include "platform/serial_port.hpp"

#include "platform/com_ports.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <optional>
#include <string_view>

namespace tensimo {
namespace {

// The handle kept by the class is a file descriptor here.
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

constexpr Nanos write_timeout = 300'000'000;

// Also fills info, whose device number open later compares with that of the device it really
// opened.
bool is_character_device(const std::string& path, struct stat& info) {
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Only serial devices are opened: a serial port has a device with a driver behind
// it in sysfs, a pseudo-terminal slave is what the simulators and bridges offer.
// The other terminals (the controlling terminal /dev/tty, /dev/console, the virtual
// consoles /dev/ttyN, the multiplexer /dev/ptmx) are someone's screen and keyboard,
// and the path comes from saved settings; other character devices have side
// effects of their own (a watchdog, for one).
enum class DeviceKind { other, terminal, serial };

DeviceKind device_kind(const struct stat& info) {
    const unsigned major_number = major(info.st_rdev);
    if (major_number >= 136 && major_number <= 143)  // pseudo-terminal slaves
        return DeviceKind::serial;
    const std::string node =
        "/sys/dev/char/" + std::to_string(major_number) + ":" + std::to_string(minor(info.st_rdev));
    char target[512];
    const ssize_t length = ::readlink((node + "/subsystem").c_str(), target, sizeof target - 1);
    if (length <= 0 || !std::string_view(target, static_cast<std::size_t>(length)).ends_with("/tty"))
        return DeviceKind::other;
    struct stat driver {};
    const bool has_driver =
        ::stat((node + "/device/driver").c_str(), &driver) == 0 && S_ISDIR(driver.st_mode);
    return has_driver ? DeviceKind::serial : DeviceKind::terminal;
}

speed_t speed_constant(int speed) {
    switch (speed) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            // B0 marks an unsupported speed, which configure rejects; set on a real line it would
            // mean hanging up.
            return B0;
    }
}

// Negative waits become 0, since ppoll rejects negative times. 300'000'000 ns gives 0 s and
// 300'000'000 ns.
timespec to_timespec(Nanos ns) {
    ns = std::max<Nanos>(0, ns);
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

bool configure(int fd, const SerialLineSettings& line) {
    const speed_t speed = speed_constant(line.speed);
    termios tio{};
    if (speed == B0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL makes the driver ignore the carrier line, and CREAD turns the receiver on.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever is there; read_some does its waiting
    // beforehand.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetspeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    // Pseudo-terminals refuse the modem lines; the result does not matter.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, line.assert_dtr_rts ? TIOCMBIS : TIOCMBIC, &lines);
    return true;
}

}  // namespace

SerialOpenResult SerialPort::open(const std::string& name, const SerialLineSettings& line) {
    close();
    std::string path;
    struct stat info {};
    if (com_port_number(name)) {
        path = com_device_path(name);
        if (path.empty() || !is_character_device(path, info) || device_kind(info) != DeviceKind::serial)
            return SerialOpenResult::unavailable;
    } else if (name.starts_with("/")) {
        if (::stat(name.c_str(), &info) != 0)
            return SerialOpenResult::unavailable;
        const DeviceKind kind = S_ISCHR(info.st_mode) ? device_kind(info) : DeviceKind::other;
        if (kind == DeviceKind::other)
            return SerialOpenResult::bad_name;
        if (kind == DeviceKind::terminal)
            return SerialOpenResult::unavailable;
        path = name;
    } else {
        return SerialOpenResult::bad_name;
    }

    // Non-blocking, so that a port without carrier cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1)
        return SerialOpenResult::unavailable;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != info.st_rdev ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return SerialOpenResult::unavailable;
    }
    handle_ = fd;
    return configure(fd, line) ? SerialOpenResult::ok : SerialOpenResult::configure_failed;
}

// Exclusive mode belongs to the terminal, not to the descriptor, so it is lifted before closing;
// otherwise it could last for as long as anything else holds the terminal open.
void SerialPort::close() {
    if (handle_ != -1) {
        (void)::ioctl(descriptor(handle_), TIOCNXCL);
        ::close(descriptor(handle_));
    }
    handle_ = -1;
}

bool SerialPort::write_all(const void* data, std::size_t size) {
    if (handle_ == -1)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    // One deadline covers all partial writes, so a slow line cannot restart the limit with each
    // piece.
    const Nanos deadline = steady_now() + write_timeout;
    while (written < size) {
        const Nanos left = deadline - steady_now();
        if (left <= 0)
            return false;
        pollfd entry{descriptor(handle_), POLLOUT, 0};
        const timespec wait = to_timespec(left);
        const int ready = ::ppoll(&entry, 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR)
            return false;
        // Timed out or interrupted by a signal: the check at the top of the loop decides whether
        // any time is left.
        if (ready <= 0)
            continue;
        if (entry.revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        const ssize_t n = ::write(descriptor(handle_), bytes + written, size - written);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    return true;
}

// capacity must be above 0, because a read that returns 0 bytes is taken for a hang-up.
long SerialPort::read_some(void* buffer, std::size_t capacity, Nanos max_wait) {
    if (handle_ == -1)
        return -1;
    pollfd entry{descriptor(handle_), POLLIN, 0};
    // A max_wait of 30 ms is cut to 10 ms, and a negative one becomes a plain check without
    // waiting.
    const timespec wait = to_timespec(std::min(max_wait, serial_read_timeout));
    const int ready = ::ppoll(&entry, 1, &wait, nullptr);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    // Only POLLIN is tested, so bytes queued ahead of a hang-up are still read when both are
    // reported.
    if (!(entry.revents & POLLIN))
        return -1;  // hang-up or error without data
    const ssize_t n = ::read(descriptor(handle_), buffer, capacity);
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    // Readable and then nothing to read: the terminal has hung up (an adapter
    // pulled out, a pseudo-terminal closed). It says so at once on every read
    // from now on, so treating it as a quiet line would keep the reader busy and
    // end the reply early with whatever part of it had come.
    if (n == 0)
        return -1;
    return static_cast<long>(n);
}

void SerialPort::discard_input() {
    if (handle_ != -1)
        (void)::tcflush(descriptor(handle_), TCIFLUSH);
}

void SerialPort::discard_all() {
    if (handle_ != -1)
        (void)::tcflush(descriptor(handle_), TCIOFLUSH);
}

bool SerialPort::healthy() const {
    if (handle_ == -1)
        return false;
    int lines = 0;
    termios tio{};
    // Pseudo-terminals may refuse the modem line query, so the device counts as gone only when
    // reading its settings fails as well.
    if (::ioctl(descriptor(handle_), TIOCMGET, &lines) != 0 && ::tcgetattr(descriptor(handle_), &tio) != 0)
        return false;
    // No events are asked for: poll reports hang-up and errors regardless, and waiting input has
    // no bearing on the answer.
    pollfd entry{descriptor(handle_), 0, 0};
    if (::poll(&entry, 1, 0) < 0)
        return false;
    return !(entry.revents & (POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace tensimo
