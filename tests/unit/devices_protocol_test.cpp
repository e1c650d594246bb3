/*
 * Checks the parts of the device code that need no supply on the line: reading numbers from
 * replies, building and decoding Korad texts and RIDEN Modbus frames, naming a bus, and refusing
 * bad ports and addresses. Most tests walk a table of inputs, with a null error or text marking
 * which outcome is expected. Failures are compared as message text through error_of, which gives
 * "(no error)" when the call succeeds. The Modbus tests build replies with riden_block, which ends
 * every frame through framed, and hand them to decode_riden_block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "devices/bus_key.hpp"
#include "devices/korad/korad_protocol.hpp"
#include "devices/riden/modbus.hpp"
#include "devices_sim.hpp"
#include "platform/serial_port.hpp"
#include "types/supply_models.hpp"

namespace tensimo::test {
namespace {

// Blank replies and unreadable ones have separate errors, so an empty or whitespace reply must not
// fall into the "Nieprawidłowy pomiar" group. The whitespace rules differ by side: space, tab, CR
// and LF may lead, a vertical tab may not, yet vertical tab and form feed are accepted after the
// number. 1e400 is well-formed but too large for a double, so it is refused instead of becoming
// infinity.
TEST(DevicesParseNumber, ReadsDeviceRepliesAndRejectsAnythingElse) {
    struct Case {
        std::string reply;
        std::optional<double> value;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"05.00\r\n", 5.0, nullptr},
        {" 12.5", 12.5, nullptr},
        {"\t\r\n1e1\n", 10.0, nullptr},
        {"-0.01", -0.01, nullptr},
        {"12.5 \v\f\r\n", 12.5, nullptr},
        {"3", 3.0, nullptr},
        {"", std::nullopt, "Brak pomiaru"},
        {"\r\n", std::nullopt, "Brak pomiaru"},
        {" \t ", std::nullopt, "Brak pomiaru"},
        {"+5", std::nullopt, "Nieprawidłowy pomiar"},
        {"5V", std::nullopt, "Nieprawidłowy pomiar"},
        {"1,5", std::nullopt, "Nieprawidłowy pomiar"},
        {"0x10", std::nullopt, "Nieprawidłowy pomiar"},
        {"nan", std::nullopt, "Nieprawidłowy pomiar"},
        {"inf", std::nullopt, "Nieprawidłowy pomiar"},
        {"1e400", std::nullopt, "Nieprawidłowy pomiar"},
        {"\v5", std::nullopt, "Nieprawidłowy pomiar"},
        {"12.00 12.00", std::nullopt, "Nieprawidłowy pomiar"},
        {"#?\x7f!x\n", std::nullopt, "Nieprawidłowy pomiar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        if (c.value)
            EXPECT_DOUBLE_EQ(parse_number(c.reply), *c.value);
        else
            EXPECT_EQ(error_of([&] { parse_number(c.reply); }), c.error);
    }
}

// The output state is bit 0x40 of a single status byte: 0x41 is on, while 0x3F, with every lower
// bit set, is off. A line end after the byte is dropped, but a lone "\n" or "\r" is itself the
// status byte, and 0x0A and 0x0D both lack the bit, so they mean known and off. An empty reply, or
// two bytes before the line end, leaves the state unknown.
TEST(DevicesKoradProtocol, DecodesTheStatusByteAndOutQuery) {
    struct Case {
        std::string reply;
        bool known;
        bool on;
    };
    // The zero byte is built with std::string(1, '\0') because a plain "\0" literal would convert
    // to an empty string, which is the unknown case further down.
    const std::vector<Case> status_cases = {
        {std::string("\x40\n"), true, true},       {std::string(1, '\0'), true, false},
        {std::string("\x41\r\n"), true, true},     {std::string("\x3F"), true, false},
        {std::string("\n"), true, false},          {std::string("\r"), true, false},
        {std::string("AB"), false, false},         {std::string(""), false, false},
        {std::string("\x40\x40\n"), false, false},
    };
    for (const Case& c : status_cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        const OutputState state = ka_output_state(c.reply);
        EXPECT_EQ(state.known, c.known);
        EXPECT_EQ(state.on, c.on);
    }
    // The KWR102 answers with a number, and just the exact values 1 and 0 are states. 0.5 must
    // stay unknown, which a conversion to int would turn into off.
    EXPECT_TRUE(kwr102_output_state(1.0).known && kwr102_output_state(1.0).on);
    EXPECT_TRUE(kwr102_output_state(0).known && !kwr102_output_state(0).on);
    for (const double unknown : {2.0, -1.0, 0.5})
        EXPECT_FALSE(kwr102_output_state(unknown).known) << unknown;
}

// KA models number the channel in their texts, as in VSET1 and VOUT1?, while the KWR102 uses forms
// without it and puts a colon in its output command. A model name that is not recognised, such as
// "SOMETHING", gets the KA forms.
TEST(DevicesKoradProtocol, ChoosesTheFormsOfEachModel) {
    EXPECT_STREQ(korad_query(supply_model("KA3005P"), KoradQuery::output_state), "STATUS?");
    EXPECT_STREQ(korad_query(supply_model("KA3010PS"), KoradQuery::voltage), "VOUT1?");
    EXPECT_STREQ(korad_query(supply_model("KWR102"), KoradQuery::output_state), "OUT?");
    EXPECT_STREQ(korad_query(supply_model("KWR102"), KoradQuery::set_current), "ISET?");
    EXPECT_STREQ(korad_query(supply_model("SOMETHING"), KoradQuery::current), "IOUT1?");

    EXPECT_EQ(set_voltage_command(supply_model("KA3005P"), 12), "VSET1:12.000");
    EXPECT_EQ(set_current_command(supply_model("KA3005P"), 3), "ISET1:3.000");
    // The KA3010PS takes current with two decimals where the KA3010P and KA3005P take three, so
    // the number of decimals depends on the exact model and not on the family.
    EXPECT_EQ(set_current_command(supply_model("KA3010PS"), 3), "ISET1:3.00");
    EXPECT_EQ(set_current_command(supply_model("KA3010P"), 9.999), "ISET1:9.999");
    EXPECT_EQ(set_voltage_command(supply_model("KWR102"), 12), "VSET:12.000");
    EXPECT_EQ(set_current_command(supply_model("KWR102"), 3), "ISET:3.000");
    // The value is rounded to the last decimal sent, not cut: 0.0005 goes out as 0.001, where
    // cutting would send 0.000.
    EXPECT_EQ(set_voltage_command(supply_model("KA3005PS"), 0.0005), "VSET1:0.001");
    EXPECT_EQ(output_command(supply_model("KA3005P"), true), "OUT1");
    EXPECT_EQ(output_command(supply_model("KA3005P"), false), "OUT0");
    EXPECT_EQ(output_command(supply_model("KWR102"), true), "OUT:1");
    EXPECT_EQ(output_command(supply_model("KWR102"), false), "OUT:0");

    // The family follows an upper-case "RD" at the start of the name. A single "R" and lower-case
    // "rd6006" both fall back to korad.
    EXPECT_EQ(supply_model("RD6036").family, SupplyFamily::riden);
    EXPECT_EQ(supply_model("R").family, SupplyFamily::korad);
    EXPECT_EQ(supply_model("rd6006").family, SupplyFamily::korad);
}

// A set command carries a number the supply can take, or it is not built at all.
TEST(DevicesKoradProtocol, SetCommandsRefuseValuesTheyCannotCarry) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* voltage;  // nullptr: refused
        const char* current;  // on a KA3010PS
    };
    // The same value can pass for voltage and fail for current, because voltage has three decimals
    // here and current two: 999.999 stays 999.999 as a voltage but would become 1000.00 as a
    // current. Negative values are refused before rounding, so -0.0001 fails although it would
    // print as zero. Negative zero counts as zero and must be sent without a minus sign.
    const std::vector<Case> cases = {
        {0, "VSET1:0.000", "ISET1:0.00"},
        {-0.0, "VSET1:0.000", "ISET1:0.00"},
        {std::numeric_limits<double>::denorm_min(), "VSET1:0.000", "ISET1:0.00"},
        // The limit holds for the number as sent: rounding must not carry it to 1000.
        {999.999, "VSET1:999.999", nullptr},
        {999.9994, "VSET1:999.999", nullptr},
        {999.9996, nullptr, nullptr},
        {999.994, "VSET1:999.994", "ISET1:999.99"},
        {-0.0001, nullptr, nullptr},
        {-1, nullptr, nullptr},
        {1000, nullptr, nullptr},
        {1e61, nullptr, nullptr},
        {-1e61, nullptr, nullptr},
        {std::numeric_limits<double>::max(), nullptr, nullptr},
        {nan, nullptr, nullptr},
        {inf, nullptr, nullptr},
        {-inf, nullptr, nullptr},
    };
    const auto check = [](const std::function<std::string()>& build, const char* expected) {
        if (expected)
            EXPECT_EQ(build(), expected);
        else
            EXPECT_EQ(error_of(build), setpoint_out_of_range);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        check([&] { return set_voltage_command(supply_model("KA3005P"), c.value); }, c.voltage);
        check([&] { return set_current_command(supply_model("KA3010PS"), c.value); }, c.current);
    }
}

// One settings object is changed step by step, so every expectation builds on the lines above it.
// KA3005P and KWR102 have fixed speeds, 9600 and 115200, while a RIDEN takes its speed from the
// baud setting. The UDP key holds the port and no address, and bridge mode overrides the
// transport.
TEST(DevicesBusKey, SeparatesLinesBySpeedAndLanByPort) {
    SourceSettings s = direct_settings("KA3005P", "COM3");
    EXPECT_EQ(bus_key(s), "serial:COM3:9600");
    s.model = "KWR102";
    EXPECT_EQ(bus_key(s), "serial:COM3:115200");
    s.model = "RD6006";
    s.baud = 19200;
    EXPECT_EQ(bus_key(s), "serial:COM3:19200");
    s.model = "KWR102";
    s.transport = Transport::udp;
    EXPECT_EQ(bus_key(s), "udp:18190");
    s.mode = SourceMode::bridge;
    EXPECT_EQ(bus_key(s), "bridge");
}

// Frame with a correct CRC from the given bytes.
ModbusFrame framed(ModbusFrame bytes) {
    append_crc(bytes);
    return bytes;
}

// The poll's register block as a RIDEN would send it.
ModbusFrame riden_block(int slave, bool with_setpoints, std::vector<std::pair<int, int>> registers) {
    // The block ends at register 20 in both forms. Starting at 8 gives 13 registers and a byte
    // count of 26; starting at 10 gives 11 registers and 22.
    const int first = with_setpoints ? 8 : 10;
    ModbusFrame frame{static_cast<std::uint8_t>(slave), 0x03, static_cast<std::uint8_t>(2 * (21 - first))};
    std::vector<int> values(21 - first, 0);
    // Registers not listed stay zero. A listed number must lie between first and 20, since it is
    // used directly as an index; registers 8 and 9 therefore need with_setpoints.
    for (const auto& [number, value] : registers)
        values[number - first] = value;
    // Modbus sends the high byte of a register first: 1200 is 0x04B0 and goes out as 04 B0.
    for (const int value : values) {
        frame.push_back(static_cast<std::uint8_t>(value >> 8));
        frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return framed(frame);
}

TEST(DevicesModbus, CrcMatchesPublishedVectors) {
    const std::string check = "123456789";
    // 0x4B37 is the usual check value of CRC-16/MODBUS for the digits 1 to 9. On the wire the CRC
    // goes low byte first, unlike the registers, so the next request ends in C5 CD for a CRC of
    // 0xCDC5.
    EXPECT_EQ(modbus_crc(ModbusFrame(check.begin(), check.end())), 0x4B37);
    EXPECT_EQ(read_holding_request(1, 0, 10), (ModbusFrame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    EXPECT_EQ(framed({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}),
              (ModbusFrame{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87}));
    EXPECT_EQ(write_single_request(1, 18, 1), framed({0x01, 0x06, 0x00, 0x12, 0x00, 0x01}));
    EXPECT_TRUE(has_valid_crc(framed({0x01, 0x83, 0x02})));
    EXPECT_FALSE(has_valid_crc(ModbusFrame{0x01, 0x83}));
}

TEST(DevicesModbus, DecodesEachModelsScaling) {
    struct Case {
        const char* model;
        bool with_setpoints;
        std::vector<std::pair<int, int>> registers;
        double voltage;
        double current;
        std::optional<double> set_voltage;
        std::optional<double> set_current;
    };
    // The divisors depend on the model, and for the RD6012P also on register 20: raw 12345 is
    // 1.2345 A when it holds 0 and 12.345 A when it holds 1. The RD6006P divides voltage by 1000
    // and current by 10000, the RD6006 by 100 and 1000. The RD6018 and RD6030 divide current by
    // 100, so 2999 reads as 29.99 A.
    const std::vector<Case> cases = {
        {"RD6012P", false, {{10, 5000}, {11, 12345}, {18, 1}, {20, 0}}, 5.0, 1.2345, {}, {}},
        {"RD6012P", false, {{10, 5000}, {11, 12345}, {18, 1}, {20, 1}}, 5.0, 12.345, {}, {}},
        {"RD6006P", true, {{8, 12000}, {9, 30000}, {10, 11990}, {11, 2500}, {20, 0}}, 11.99, 0.25, 12.0, 3.0},
        {"RD6006", false, {{10, 1200}, {11, 1500}}, 12.0, 1.5, {}, {}},
        {"RD6006", true, {{8, 1250}, {9, 3000}, {10, 1200}, {11, 1500}}, 12.0, 1.5, 12.5, 3.0},
        {"RD6018", false, {{10, 1200}, {11, 1500}}, 12.0, 15.0, {}, {}},
        {"RD6030", false, {{10, 6000}, {11, 2999}, {20, 1}}, 60.0, 29.99, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SourceSettings s = direct_settings(c.model, "COM4");
        s.show_setpoints = c.with_setpoints;
        Reading reading;
        ASSERT_TRUE(decode_riden_block(s, riden_block(1, c.with_setpoints, c.registers), reading));
        EXPECT_TRUE(reading.valid);
        EXPECT_NEAR(reading.voltage, c.voltage, 1e-9);
        EXPECT_NEAR(reading.current, c.current, 1e-9);
        EXPECT_EQ(reading.set_voltage.has_value(), c.set_voltage.has_value());
        if (c.set_voltage) {
            EXPECT_NEAR(*reading.set_voltage, *c.set_voltage, 1e-9);
            EXPECT_NEAR(*reading.set_current, *c.set_current, 1e-9);
        }
    }
}

TEST(DevicesModbus, OutputRegisterAndRejectedBlocks) {
    SourceSettings s = direct_settings("RD6006", "COM4");
    for (const auto& [raw, known, on] :
         std::vector<std::tuple<int, bool, bool>>{{0, true, false}, {1, true, true}, {2, false, false}}) {
        Reading reading;
        // Register 18 is the output. A value other than 0 or 1 makes the state unknown but leaves
        // the measurements valid.
        ASSERT_TRUE(decode_riden_block(s, riden_block(1, false, {{18, raw}}), reading));
        EXPECT_TRUE(reading.valid);
        EXPECT_EQ(reading.output_known, known) << raw;
        EXPECT_EQ(reading.output_on, on) << raw;
    }

    const ModbusFrame good = riden_block(1, false, {});
    ModbusFrame swapped = riden_block(1, false, {{10, 1200}});
    // Swapping spoils the CRC just when its two bytes differ.
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    ModbusFrame wrong_count = riden_block(1, false, {});
    // The true byte count is 22. The old CRC is cut off and a new one computed over the changed
    // frame, so the count is the one thing wrong and the CRC check cannot be what rejects it.
    wrong_count[2] = 20;
    wrong_count.resize(wrong_count.size() - 2);
    wrong_count = framed(wrong_count);
    const std::vector<std::pair<const char*, ModbusFrame>> rejected = {
        {"other slave", riden_block(2, false, {})},
        {"crc bytes swapped", swapped},
        {"byte count", wrong_count},
        {"exception", framed({0x01, 0x83, 0x02})},
        {"empty", {}},
        {"truncated", ModbusFrame(good.begin(), good.begin() + 20)},
    };
    for (const auto& [name, reply] : rejected) {
        Reading reading;
        EXPECT_FALSE(decode_riden_block(s, reply, reading)) << name;
        EXPECT_FALSE(reading.valid) << name;
    }
    // The block must match the set-point setting it was read for.
    s.show_setpoints = true;
    Reading reading;
    EXPECT_FALSE(decode_riden_block(s, riden_block(1, false, {}), reading));
    s.show_setpoints = false;
    EXPECT_FALSE(decode_riden_block(s, riden_block(1, true, {}), reading));
}

TEST(DevicesModbus, FrontPanelRegistersOfTheBlock) {
    struct Case {
        std::vector<std::pair<int, int>> registers;
        Regulation regulation;
        Protection protection;
        double input_voltage;
    };
    const std::vector<Case> cases = {
        {{{14, 2400}, {16, 0}, {17, 0}, {18, 1}}, Regulation::cv, Protection::none, 24.0},
        {{{14, 1999}, {16, 0}, {17, 1}, {18, 1}}, Regulation::cc, Protection::none, 19.99},
        {{{16, 1}, {17, 0}, {18, 0}}, Regulation::unknown, Protection::ovp, 0},
        {{{16, 2}, {17, 1}, {18, 0}}, Regulation::unknown, Protection::ocp, 0},
        {{{16, 7}, {17, 1}, {18, 0}}, Regulation::unknown, Protection::unknown_kind, 0},
        // A regulation the supply has no word for is shown as nothing.
        {{{17, 5}, {18, 1}}, Regulation::unknown, Protection::none, 0},
    };
    // Both block forms are tried because the set-points shift every later register by two places,
    // or four bytes. Regulation is reported just while the output is on: register 17 holds 1 in
    // two of the cases with register 18 at 0, and both give unknown.
    for (const bool with_setpoints : {false, true}) {
        SourceSettings s = direct_settings("RD6006", "COM4");
        s.show_setpoints = with_setpoints;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.registers));
            Reading reading;
            ASSERT_TRUE(decode_riden_block(s, riden_block(1, with_setpoints, c.registers), reading));
            EXPECT_EQ(reading.panel.regulation, c.regulation);
            EXPECT_EQ(reading.panel.protection, c.protection);
            // The fallback of -1 keeps a missing input voltage apart from a measured 0, which is
            // what an unlisted register 14 gives.
            EXPECT_NEAR(reading.panel.input_voltage_v.value_or(-1), c.input_voltage, 1e-9);
        }
    }
}

TEST(DevicesModbus, TemperatureAndCounterWords) {
    // The first word is the sign and the second the size, so (1, 5) is -5; this is not a two's
    // complement number.
    EXPECT_EQ(riden_temperature_value(0, 31), 31);
    EXPECT_EQ(riden_temperature_value(1, 5), -5);
    EXPECT_EQ(riden_temperature_value(0, 0), 0);
    // High word first; register 38 of 0x0001 is 65.536 Ah, not 1 mAh.
    EXPECT_DOUBLE_EQ(riden_counter_value(0, 1234), 1.234);
    EXPECT_DOUBLE_EQ(riden_counter_value(1, 0), 65.536);
    // The largest counter needs an unsigned 32-bit value; as a signed one it would read as -0.001.
    EXPECT_DOUBLE_EQ(riden_counter_value(0xFFFF, 0xFFFF), 4294967.295);
}

TEST(DevicesSerialPort, RefusesBadPortNames) {
    struct Case {
        const char* com;
        const char* error;
    };
    // The first error is for names that are not a port, the second for names that look like one
    // but cannot be opened. 4294967297 is 2^32 + 1, so a port number cut to 32 bits would turn it
    // into COM1.
    const std::vector<Case> cases = {
        {"", "Wybierz port COM"},
        {"COM", "Wybierz port COM"},
        {"com3", "Wybierz port COM"},
        {"COM3a", "Wybierz port COM"},
        {"COM-1", "Wybierz port COM"},
        {"ttyUSB0", "Wybierz port COM"},
        {"/etc/hostname", "Wybierz port COM"},
        {"/dev/null", "Wybierz port COM"},
        {"/dev/tensimo-no-such-port", "Port COM zajęty lub niedostępny"},
        {"COM97", "Port COM zajęty lub niedostępny"},
        {"COM99999999999999999999", "Port COM zajęty lub niedostępny"},
        {"COM4294967297", "Port COM zajęty lub niedostępny"},
        // Terminals that are someone's screen and keyboard, never a supply's line.
        {"/dev/tty", "Port COM zajęty lub niedostępny"},
        {"/dev/console", "Port COM zajęty lub niedostępny"},
        {"/dev/tty1", "Port COM zajęty lub niedostępny"},
        {"/dev/tty63", "Port COM zajęty lub niedostępny"},
        {"/dev/ptmx", "Port COM zajęty lub niedostępny"},
    };
    for (const Case& c : cases) {
        Bus bus;
        EXPECT_EQ(error_of([&] { bus.open(direct_settings("KA3005P", c.com)); }), c.error) << c.com;
        EXPECT_FALSE(bus.is_open()) << c.com;
    }
}

TEST(DevicesUdp, OpenRefusesWrongModelBadAddressAndBusyPort) {
    SourceSettings s = direct_settings("KA3005P", "");
    s.transport = Transport::udp;
    s.port = 47321;
    Bus bus;
    // The model is checked before the address, and the address before the port is bound, so each
    // stage is reached by correcting the setting that failed last.
    EXPECT_EQ(error_of([&] { bus.open(s); }), "LAN/UDP obsługiwany dla KWR102");
    s.model = "KWR102";
    for (const char* bad : {"300.1.1.1", "192.168.1", "", " 10.0.0.1", "10.0.0.1\n", "::1"}) {
        s.ip = bad;
        EXPECT_EQ(error_of([&] { bus.open(s); }), "Nieprawidłowy adres IPv4") << bad;
    }
    s.ip = "127.0.0.1";
    // A second socket holds the port to make the bus fail. Once it is closed, the same settings
    // must open, which shows that the failed attempts left nothing behind that blocks the port.
    UdpSocket holder;
    ASSERT_EQ(holder.open(s.port), UdpOpenResult::ok);
    EXPECT_EQ(error_of([&] { bus.open(s); }),
              "Port UDP zajęty. Rozłącz Tensimo lub wybierz tryb przez Tensimo");
    holder.close();
    bus.close();
    EXPECT_EQ(error_of([&] { bus.open(s); }), "(no error)");
    EXPECT_TRUE(bus.udp_socket.is_open());
}

}  // namespace
}  // namespace tensimo::test
