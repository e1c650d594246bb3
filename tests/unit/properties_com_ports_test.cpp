/*
 * Checks how COM names map to Linux device paths and which ports are reported as present. The
 * mapping is held against a fixed table. The listing is held against the machine running the test,
 * whose device nodes and sysfs entries supply the expected answer, so no particular hardware is
 * needed.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com_ports.hpp"
#include "properties/com_ports.hpp"

namespace tensimo {
namespace {

TEST(ComPorts, NamesMapToDevicesInBlocksOfThirtyTwo) {
    // COM33 opens the second block, so 33 - 33 = 0 gives ttyUSB0; COM96 ends the third with 96 -
    // 65 = 31. Leading zeros are accepted, but lower case, signs and blanks give an empty path.
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM32", "/dev/ttyS31"},
        {"COM33", "/dev/ttyUSB0"},
        {"COM64", "/dev/ttyUSB31"},
        {"COM65", "/dev/ttyACM0"},
        {"COM96", "/dev/ttyACM31"},
        {"com3", ""},
        {"Com40", ""},
        {"COM97", ""},
        {"COM256", ""},
        {"COM0", ""},
        {"COM03", "/dev/ttyS2"},
        {"COM", ""},
        {"COM-1", ""},
        {"COM1x", ""},
        {"COM 1", ""},
        {"/dev/ttyUSB0", ""},
        {"", ""},
        {"LPT1", ""},
        {"COM99999999999", ""},
        {"COM01", "/dev/ttyS0"},
        {"COM+1", ""},
        {"COM1 ", ""},
        // 2^32 past a mapped port: a number cut to 32 bits would land on COM1, COM33, COM65.
        {"COM4294967297", ""},
        {"COM4294967329", ""},
        {"COM4294967361", ""},
        {"COM9223372036854775807", ""},
        {"COM9223372036854775808", ""},
        {"COM18446744073709551617", ""},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(com_device_path(name), path) << name;
}

bool character_device(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_character_file(path, error);
}

// The kernel's own word on whether a UART answers behind ttySn; -1 when it says nothing.
int uart_type(const std::string& device) {
    std::ifstream file("/sys/class/tty/" + device + "/type");
    int type = -1;
    // A failed parse stores 0 in the variable, which would read as an empty slot, so the stream
    // state decides.
    return file >> type ? type : -1;
}

TEST(ComPorts, ListsPresentPortsInAscendingOrderAndSkipsEmptyUartSlots) {
    const std::vector<std::string> listed = available_com_ports();
    std::vector<int> numbers;
    for (const std::string& name : listed) {
        ASSERT_TRUE(name.starts_with("COM")) << name;
        numbers.push_back(std::stoi(name.substr(3)));
        EXPECT_TRUE(character_device(com_device_path(name))) << name;
        // The round trip rejects a listed "COM03", which com_device_path itself would accept.
        EXPECT_EQ(std::to_string(numbers.back()), name.substr(3));
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // Sorted and without equal neighbours means strictly ascending, hence no duplicates.
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());

    for (int number = 1; number <= 96; ++number) {
        const std::string name = "COM" + std::to_string(number);
        const std::string path = com_device_path(name);
        const bool is_listed = std::find(listed.begin(), listed.end(), name) != listed.end();
        if (!character_device(path)) {
            EXPECT_FALSE(is_listed) << name;
            continue;
        }
        const std::string device = path.substr(path.rfind('/') + 1);
        // ttyS nodes can exist without hardware; other devices count as present once their node
        // exists.
        const int type = device.starts_with("ttyS") ? uart_type(device) : 1;
        if (type < 0)
            continue;  // no word from the kernel: either answer is acceptable
        EXPECT_EQ(is_listed, type > 0) << name << " (" << path << ", UART type " << type << ")";
    }
}

}  // namespace
}  // namespace tensimo
