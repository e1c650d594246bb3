#include "platform/com_ports.hpp"

#include <cerrno>
#include <filesystem>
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
bool uart_present(const std::string& device_name, const std::string& path, const DeviceTree& tree) {
    std::ifstream type_file(tree.sys + "/class/tty/" + device_name + "/type");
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

std::string device_in_tree(const std::string& path, const DeviceTree& tree) {
    if (path.empty())
        return {};
    return tree.dev + path.substr(std::string_view("/dev").size());
}

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The USB device's own words, from the first directory above the tty's device that
// has a product file (the interface sits below the device that has it).
std::string usb_product(const std::string& device_name, const DeviceTree& tree) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path at = fs::canonical(tree.sys + "/class/tty/" + device_name + "/device", error);
    if (error)
        return {};
    for (int level = 0; level < 4 && at.has_relative_path(); ++level, at = at.parent_path()) {
        const std::string product = first_line(at / "product");
        if (product.empty())
            continue;
        const std::string manufacturer = first_line(at / "manufacturer");
        return manufacturer.empty() ? product : manufacturer + " " + product;
    }
    return {};
}

// The link in /dev/serial/by-id that points at the device, by its name.
std::string by_id_name(const std::string& device_name, const DeviceTree& tree) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry(tree.dev + "/serial/by-id", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code link_error;
        const fs::path target = fs::read_symlink(entry->path(), link_error);
        if (!link_error && target.filename() == device_name)
            return entry->path().filename().string();
    }
    return {};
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

bool com_port_present(const std::string& com_name) { return com_port_present(com_name, DeviceTree{}); }

bool com_port_present(const std::string& name, const DeviceTree& tree) {
    const bool absolute = name.starts_with('/');
    const std::string path = absolute ? name : device_in_tree(com_device_path(name), tree);
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    const std::string device_name = path.substr(path.rfind('/') + 1);
    if (!absolute && device_name.starts_with("ttyS"))
        return uart_present(device_name, path, tree);
    return true;
}

std::string com_port_description(const std::string& com_name, const DeviceTree& tree) {
    const std::string path = com_device_path(com_name);
    if (path.empty())
        return {};
    const std::string device_name = path.substr(path.rfind('/') + 1);
    std::string what = usb_product(device_name, tree);
    if (what.empty())
        what = by_id_name(device_name, tree);
    return what.empty() ? device_name : what + " (" + device_name + ")";
}

}  // namespace tensimo
