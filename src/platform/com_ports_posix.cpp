#include "platform/com_ports.hpp"

#include <cerrno>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tensimo {
namespace {

// Port numbers come in blocks of 32: on-board UARTs, USB serial adapters, USB modems.
struct DeviceBlock {
    const char* prefix;
    int first_port;
};
constexpr DeviceBlock device_blocks[] = {{"/dev/ttyS", 1}, {"/dev/ttyUSB", 33}, {"/dev/ttyACM", 65}};
constexpr int ports_per_block = 32;

// Linux creates ttyS0..31 whether or not a UART answers behind them; the serial core
// reports the detected chip type, 0 (PORT_UNKNOWN) meaning nothing is there.
bool uart_present(const std::string& device_name, const std::string& path) {
    std::ifstream type_file("/sys/class/tty/" + device_name + "/type");
    int type = PORT_UNKNOWN;
    if (type_file >> type)
        return type != PORT_UNKNOWN;
    // Without sysfs, ask the driver. An exclusive holder means the port is real and in use.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    serial_struct info{};
    const bool known = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return known;
}

}  // namespace

std::string com_device_path(const std::string& com_name) {
    const std::optional<long> number = com_port_number(com_name);
    if (!number)
        return {};
    // Compared as parsed: a number narrowed first could wrap onto a real port.
    for (const DeviceBlock& block : device_blocks) {
        const long index = *number - block.first_port;
        if (index >= 0 && index < ports_per_block)
            return block.prefix + std::to_string(index);
    }
    return {};
}

bool com_port_present(const std::string& com_name) {
    const std::string path = com_device_path(com_name);
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const std::string device_name = path.substr(path.rfind('/') + 1);
    if (device_name.starts_with("ttyS"))
        return uart_present(device_name, path);
    return true;
}

}  // namespace tensimo
