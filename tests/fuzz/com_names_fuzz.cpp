// Port names from the settings: a name maps to a device only when it is "COM" and
// the decimal number of exactly that device. Half the runs build the name from a
// 64-bit number, so wrapping arithmetic meets numbers far beyond any port.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>

#include "fuzz_support.hpp"
#include "platform/com_ports.hpp"

namespace {

using tensimo::fuzz::require;

struct Block {
    const char* prefix;
    unsigned first_port;
};
constexpr std::array<Block, 3> blocks = {{{"/dev/ttyS", 1}, {"/dev/ttyUSB", 33}, {"/dev/ttyACM", 65}}};

// The port number a device path stands for, counted independently of the module.
std::string number_of_device(const std::string& path) {
    for (const Block& block : blocks) {
        const std::string_view prefix = block.prefix;
        if (!path.starts_with(prefix))
            continue;
        const std::string index = path.substr(prefix.size());
        if (index.empty() || index.size() > 2 || index.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned value = static_cast<unsigned>(std::stoi(index));
        if (value < 32 && (index.size() == 1 || index[0] != '0'))
            return std::to_string(block.first_port + value);
    }
    return {};
}

void check(const std::string& name) {
    const std::string path = tensimo::com_device_path(name);
    const auto number = tensimo::com_port_number(name);
    if (path.empty())
        return;
    require(number.has_value(), "a mapped name is a COM name");
    require(name.starts_with("COM"), "a mapped name starts with COM");
    std::string digits = name.substr(3);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    const std::string expected = number_of_device(path);
    require(!expected.empty(), "a mapped name gives a serial device of the table");
    require(digits == expected, "the device is the one of the name's number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        const std::string zeros(input.ConsumeIntegralInRange(0, 3), '0');
        check("COM" + zeros + std::to_string(input.ConsumeIntegral<std::uint64_t>()));
    } else {
        check(input.ConsumeRemainingBytesAsString());
    }
    return 0;
}
