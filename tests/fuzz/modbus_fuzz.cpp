// RIDEN Modbus RTU: the CRC against single-bit errors, and the poll's reply
// decoding on any frame, half of them given a correct CRC so the fuzzer gets past
// it into the decoding.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>

#include "devices/riden/modbus.hpp"
#include "fuzz_support.hpp"

namespace {

using tensimo::fuzz::require;

constexpr std::array<const char*, 9> models = {"RD6006", "RD6006P", "RD6012P", "RD6012", "RD6018",
                                               "RD6024", "RD6030",  "RD6010",  "RD"};

// CRC-16 finds every single-bit error in a frame of the lengths Modbus uses.
void check_crc(tensimo::ModbusFrame frame, std::size_t flipped_bit) {
    tensimo::append_crc(frame);
    require(tensimo::has_valid_crc(frame), "a frame with its CRC appended is valid");
    flipped_bit %= frame.size() * 8;
    frame[flipped_bit / 8] ^= static_cast<std::uint8_t>(1u << (flipped_bit % 8));
    require(!tensimo::has_valid_crc(frame), "one flipped bit makes the frame invalid");
}

void check_block(const tensimo::SourceSettings& s, const tensimo::ModbusFrame& reply) {
    tensimo::Reading reading;
    if (!tensimo::decode_riden_block(s, reply, reading)) {
        require(!reading.valid, "a refused block leaves the reading as it was");
        return;
    }
    const std::size_t registers = static_cast<std::size_t>(tensimo::riden_poll_register_count(s));
    require(reply.size() == 5 + 2 * registers, "an accepted block holds exactly the registers asked for");
    require(tensimo::has_valid_crc(reply), "an accepted block has a valid CRC");
    require(reading.valid, "an accepted block gives a valid reading");
    for (const double value : {reading.voltage, reading.current})
        require(std::isfinite(value) && value >= 0 && value <= 65535,
                "measurements are register values scaled");
    require(reading.set_voltage.has_value() == s.show_setpoints, "set-points come only when asked for");
    require(!reading.output_on || reading.output_known, "an unknown output is never on");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tensimo::SourceSettings s;
    s.show_setpoints = input.ConsumeBool();
    const bool with_crc = input.ConsumeBool();
    s.model = models[input.ConsumeIntegralInRange<std::size_t>(0, models.size() - 1)];
    s.slave = input.ConsumeIntegralInRange<int>(1, 247);
    const auto flipped_bit = input.ConsumeIntegral<std::uint16_t>();
    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();

    tensimo::ModbusFrame reply(bytes.begin(), bytes.end());
    if (!reply.empty())
        check_crc(reply, flipped_bit);
    if (with_crc)
        tensimo::append_crc(reply);
    // A copy holds exactly the frame's bytes, so a read past its end is caught.
    check_block(s, tensimo::ModbusFrame(reply));
    return 0;
}
