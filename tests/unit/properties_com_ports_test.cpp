#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/com_ports.hpp"
#include "i18n/translate.hpp"
#include "properties/com_ports.hpp"
#include "properties/property_sheet.hpp"
#include "source/settings_reader.hpp"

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

namespace fs = std::filesystem;

// A machine's /sys and /dev in miniature: ports whose device nodes are pseudo-terminals,
// a CH340 adapter that tells its manufacturer and product, an FTDI one that is known
// only by its /dev/serial/by-id link, and an on-board UART slot with nothing behind it.
class DeviceTreeFixture : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tensimo-device-tree-" + std::to_string(getpid()));
        fs::remove_all(root_);
        tree_ = {(root_ / "sys").string(), (root_ / "dev").string()};
        const fs::path usb = root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1";
        add_port("ttyUSB0", usb / "1-1/1-1:1.0/ttyUSB0");
        write(usb / "1-1/manufacturer", "QinHeng\n");
        write(usb / "1-1/product", "CH340 serial\n");
        add_port("ttyUSB2", usb / "1-2/1-2:1.0/ttyUSB2");
        fs::create_directories(root_ / "dev/serial/by-id");
        fs::create_symlink("../../ttyUSB2",
                           root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        add_port("ttyS0", root_ / "sys/devices/platform/serial8250/tty/ttyS0");
        write(root_ / "sys/class/tty/ttyS0/type", "0\n");  // no UART answers there
    }

    void TearDown() override {
        for (int fd : terminals_)
            close(fd);
        fs::remove_all(root_);
    }

    // A device node (a pseudo-terminal standing in) and its sysfs entry.
    void add_port(const std::string& name, const fs::path& device) {
        const int fd = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        terminals_.push_back(fd);
        ASSERT_EQ(grantpt(fd), 0);
        ASSERT_EQ(unlockpt(fd), 0);
        fs::create_directories(root_ / "dev");
        fs::create_symlink(ptsname(fd), root_ / "dev" / name);
        fs::create_directories(device);
        fs::create_directories(root_ / "sys/class/tty" / name);
        fs::create_directory_symlink(device.parent_path(), root_ / "sys/class/tty" / name / "device");
    }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    fs::path root_;
    DeviceTree tree_;
    std::vector<int> terminals_;
};

TEST_F(DeviceTreeFixture, EachPortShowsWhatItIsAndKeepsItsName) {
    const std::vector<ComPortChoice> expected = {
        {"COM33", "QinHeng CH340 serial (ttyUSB0)", true},
        {"COM35", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (ttyUSB2)", true},
    };
    EXPECT_EQ(com_port_choices("", tree_), expected);
    EXPECT_EQ(com_port_caption(expected[0], "en"), "COM33 — QinHeng CH340 serial (ttyUSB0)");
    EXPECT_EQ(com_port_caption({"COM9", "", true}, "en"), "COM9");
    // A chosen caption that comes back as the setting names its port.
    EXPECT_EQ(com_port_value(com_port_caption(expected[0], "en")), "COM33");
    EXPECT_EQ(com_port_value("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

// The host keeps the text of the chosen entry: the sheet cuts it back to the port's
// name at once, and a source given such a text anyway reaches that port.
TEST(ComPortsSheet, AChosenCaptionIsKeptAsThePortName) {
    obs_properties_t* props = get_properties(nullptr);
    obs_property_t* com = obs_properties_get(props, "com");
    ASSERT_NE(com, nullptr);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "com", "COM33 — QinHeng CH340 serial (ttyUSB0)");
    EXPECT_TRUE(obs_property_modified(com, settings));
    EXPECT_STREQ(obs_data_get_string(settings, "com"), "COM33");
    EXPECT_FALSE(obs_property_modified(com, settings));  // a bare name stays as it is
    EXPECT_STREQ(obs_data_get_string(settings, "com"), "COM33");

    obs_data_set_string(settings, "com", "COM5 — absent");
    EXPECT_EQ(read_settings(settings).com, "COM5");
    obs_data_release(settings);
    obs_properties_destroy(props);
}

TEST_F(DeviceTreeFixture, TheSavedPortStaysInTheListMarkedWhenAbsent) {
    struct Case {
        std::string saved;
        ComPortChoice last;  // the list's last entry
        std::size_t size;
    };
    const std::string pseudo_terminal = (root_ / "dev/ttyUSB0").string();
    const Case cases[] = {
        {"COM33",
         {"COM35", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (ttyUSB2)", true},
         2},  // listed already
        {"COM34", {"COM34", "", false}, 3},
        {"COM1", {"COM1", "", false}, 3},  // the slot with no UART behind it
        {"COM34 — QinHeng CH340 serial (ttyUSB1)", {"COM34", "", false}, 3},
        {"/dev/tensimo-no-such-port", {"/dev/tensimo-no-such-port", "", false}, 3},
        {pseudo_terminal, {pseudo_terminal, "", true}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        const std::vector<ComPortChoice> choices = com_port_choices(c.saved, tree_);
        ASSERT_EQ(choices.size(), c.size);
        EXPECT_EQ(choices.back(), c.last);
    }
    EXPECT_EQ(com_port_caption({"COM34", "", false}, "en"), "COM34 — absent");
    EXPECT_EQ(com_port_caption({"COM34", "", false}, "pl"), "COM34 — nieobecny");
    EXPECT_EQ(com_port_caption({"COM34", "", false}, "es"), "COM34 — ausente");
}

}  // namespace
}  // namespace tensimo
