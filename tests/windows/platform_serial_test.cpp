// Serial ports through the Win32 comm API, against a simulated KA3005P whose
// pseudo-terminal the runner links into the Wine prefix as a COM port
// (TENSIMO_WINE_COM names it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "platform/com_ports.hpp"
#include "platform/serial_port.hpp"

namespace tensimo {
namespace {

TEST(WindowsSerial, NamesMapToDevicePaths) {
    EXPECT_EQ(com_device_path("COM5"), "\\\\.\\COM5");
    EXPECT_EQ(com_device_path("COM12"), "\\\\.\\COM12");
    EXPECT_EQ(com_device_path("COM0"), "");
    EXPECT_EQ(com_device_path("com5"), "");
    EXPECT_EQ(com_device_path("COM99999999999999999999"), "");
    SerialPort port;
    EXPECT_EQ(port.open("/dev/ttyS0", {}), SerialOpenResult::bad_name);
    EXPECT_EQ(port.open("COM250", {}), SerialOpenResult::unavailable);
    EXPECT_FALSE(port.healthy());
}

std::string read_reply(SerialPort& port, std::size_t length) {
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[64];
    while (reply.size() < length && std::chrono::steady_clock::now() < deadline) {
        const long got = port.read_some(buffer, sizeof buffer, serial_read_timeout);
        if (got < 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply;
}

TEST(WindowsSerial, SimulatedSupplyAnswersOverTheComPort) {
    const char* com = std::getenv("TENSIMO_WINE_COM");
    if (com == nullptr)
        GTEST_SKIP() << "no simulator linked as a COM port";
    SerialPort port;
    // Wine 8's QueryDosDeviceW does not report the link the runner adds for the
    // simulator (seen here), so only a port that is not there is checked.
    EXPECT_FALSE(com_port_present("COM250"));
    ASSERT_EQ(port.open(com, {9600, false}), SerialOpenResult::ok);
    EXPECT_TRUE(port.healthy());
    port.discard_all();
    const std::string query = "*IDN?\n";
    ASSERT_TRUE(port.write_all(query.data(), query.size()));
    const std::string expected = "KORADKA3005PV2.0";
    EXPECT_EQ(read_reply(port, expected.size()), expected);

    // A read with nothing coming back returns empty within its bound.
    char buffer[8];
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read_some(buffer, sizeof buffer, serial_read_timeout), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));

    const std::string set = "VSET1:12.34\n", ask = "VSET1?\n";
    ASSERT_TRUE(port.write_all(set.data(), set.size()));
    ASSERT_TRUE(port.write_all(ask.data(), ask.size()));
    EXPECT_EQ(read_reply(port, 5), "12.34");
}

// What a port is, for the COM list: the device manager's friendly name without the
// port name it repeats, or nothing (Wine's ports linked by the runner have none).
TEST(WindowsSerial, PortDescriptionNeverRepeatsThePortName) {
    for (const char* name : {"COM1", "COM5", "COM250"}) {
        const std::string description = com_port_description(name);
        EXPECT_EQ(description.find(std::string("(") + name + ")"), std::string::npos) << description;
    }
    EXPECT_EQ(com_port_description("LPT1"), "");
}

// Windows refuses a second open of a port opened without sharing; Wine does
// not enforce sharing on serial devices, so there the case cannot be shown.
TEST(WindowsSerial, PortIsHeldExclusively) {
    const char* com = std::getenv("TENSIMO_WINE_COM");
    if (com == nullptr)
        GTEST_SKIP() << "no simulator linked as a COM port";
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine does not enforce exclusive opens of serial devices";
    SerialPort first, second;
    ASSERT_EQ(first.open(com, {9600, false}), SerialOpenResult::ok);
    EXPECT_EQ(second.open(com, {9600, false}), SerialOpenResult::unavailable);
}

// The simulator's line drops (an adapter pulled out): reads fail from then on.
TEST(WindowsSerial, LineThatDropsReadsAsFailed) {
    const char* com = std::getenv("TENSIMO_WINE_COM");
    const char* control = std::getenv("TENSIMO_WINE_SIM_CONTROL");
    if (com == nullptr || control == nullptr)
        GTEST_SKIP() << "no simulator linked as a COM port";
    SerialPort port;
    ASSERT_EQ(port.open(com, {9600, false}), SerialOpenResult::ok);
    std::FILE* commands = std::fopen(control, "w");
    ASSERT_NE(commands, nullptr) << control;
    std::fputs("disconnect\n", commands);
    std::fclose(commands);
    char buffer[8];
    long got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got >= 0 && std::chrono::steady_clock::now() < deadline)
        got = port.read_some(buffer, sizeof buffer, serial_read_timeout);
    EXPECT_LT(got, 0);
    EXPECT_FALSE(port.healthy());
    // The line comes back for whatever runs after.
    commands = std::fopen(control, "w");
    ASSERT_NE(commands, nullptr);
    std::fputs("reconnect\n", commands);
    std::fclose(commands);
}

}  // namespace
}  // namespace tensimo
