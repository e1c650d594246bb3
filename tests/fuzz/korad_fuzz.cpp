// The KORAD/KWR102 text protocol both ways: the status byte, the KWR102 output
// and network replies and the identity reply as they come from a device, and the
// set commands built from any number, which either refuse it or carry exactly that
// number.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "devices/bus.hpp"
#include "devices/korad/korad_protocol.hpp"
#include "devices/poll.hpp"
#include "fuzz_support.hpp"
#include "platform/udp_socket.hpp"
#include "types/supply_identity.hpp"
#include "types/supply_models.hpp"

namespace {

using tensimo::fuzz::require;

// The entry point picks an index from 0 to 5, so a model added here is reached only if that range
// grows too.
constexpr std::array<const char*, 6> models = {"KA3005P", "KA3005PS", "KA3010P", "KA3010PS", "KWR102", ""};

// Reads the same bytes in two ways: as a raw status byte, where 0x40 means on and 0x30 means off,
// and as a number for the KWR102.
void check_status_reply(std::string_view reply) {
    const tensimo::OutputState state = tensimo::ka_output_state(reply);
    // An empty reply must come back as unknown, since there is no first byte to test.
    if (state.known)
        require(!reply.empty() && state.on == ((static_cast<unsigned char>(reply[0]) & 0x40) != 0),
                "the output is bit 6 of the first byte");
    try {
        const tensimo::OutputState kwr = tensimo::kwr102_output_state(tensimo::parse_number(reply));
        require(kwr.known || !kwr.on, "an unknown output is never on");
    } catch (const std::runtime_error&) {
    }
}

// What a supply says it is: a model of the table or none, a version of digits and
// points, a serial number of printable characters without blanks.
void check_identity_reply(std::string_view reply) {
    const std::optional<tensimo::SupplyIdentity> identity = tensimo::korad_identity(reply);
    if (!identity)
        return;
    require(identity->model.empty() || tensimo::supply_model(identity->model).name == identity->model,
            "a reported model is a row of the table");
    require(identity->firmware.find_first_not_of("0123456789.") == std::string::npos,
            "the version is digits and points");
    for (const char c : identity->serial)
        require(c > ' ' && c < 0x7f, "the serial number is printable and has no blanks");
}

// A pair of replies is either refused with runtime_error or gives an address that passes all three
// checks.
void check_network_replies(std::string_view address_reply, std::string_view port_reply) {
    try {
        const tensimo::NetworkAddress address = tensimo::decode_network_address(address_reply, port_reply);
        require(address.port >= 1 && address.port <= 65535, "the port is a UDP port");
        require(tensimo::parse_ipv4(address.ip).has_value(), "the address is a dotted quad");
        require(address_reply.find(address.ip) != std::string_view::npos, "the address is the device's text");
    } catch (const std::runtime_error&) {
    }
}

// A command is its prefix and the value with exactly `decimals` digits after the
// point, within half a step of the value asked for.
void check_set_command(const std::string& command, std::string_view prefix, double value, int decimals) {
    require(command.starts_with(prefix), "the command starts with its prefix");
    const std::string number = command.substr(prefix.size());
    // This rules out signs and exponents, so neither -1.000 nor 1e3 passes.
    require(!number.empty() && number.find_first_not_of("0123456789.") == std::string::npos,
            "the value is written with digits and a point only");
    const auto point = number.find('.');
    // For 12.345 the size is 6 and the point is at 2, which leaves 3 decimals. A point at 0 fails,
    // because a digit must come before it.
    require(point != std::string::npos && point > 0 && number.size() - point - 1 == std::size_t(decimals),
            "the value has its number of decimals");
    const double written = tensimo::parse_number(number);
    // With 3 decimals the allowance is 0.0005: 12.3456 may be sent as 12.346 but not as 12.345.
    // The small extra terms absorb floating-point rounding.
    require(std::fabs(written - value) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + value * 1e-15,
            "the command carries the value asked for");
}

void check_commands(const std::string& model, double value) {
    const bool kwr = model == "KWR102";
    try {
        const std::string command = tensimo::set_voltage_command(tensimo::supply_model(model), value);
        check_set_command(command, kwr ? "VSET:" : "VSET1:", value, 3);
    } catch (const std::runtime_error& failure) {
        require(std::string(failure.what()) == tensimo::setpoint_out_of_range, "a refused voltage says why");
    }
    try {
        const std::string command = tensimo::set_current_command(tensimo::supply_model(model), value);
        check_set_command(command, kwr ? "ISET:" : "ISET1:", value, model == "KA3010PS" ? 2 : 3);
    } catch (const std::runtime_error& failure) {
        require(std::string(failure.what()) == tensimo::setpoint_out_of_range, "a refused current says why");
    }
    for (const bool on : {false, true}) {
        const std::string command = tensimo::output_command(tensimo::supply_model(model), on);
        require(command == (kwr ? (on ? "OUT:1" : "OUT:0") : (on ? "OUT1" : "OUT0")),
                "output commands are fixed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string model = input.ConsumeBool() ? models[input.ConsumeIntegralInRange<std::size_t>(0, 5)]
                                                  : input.ConsumeRandomLengthString(16);
    // Any bit pattern, NaN, infinities and huge magnitudes included.
    double value = 0;
    const auto bits = input.ConsumeIntegral<std::uint64_t>();
    std::memcpy(&value, &bits, sizeof value);
    check_commands(model, value);
    check_commands(model, input.ConsumeFloatingPointInRange<double>(-1, 1100));

    const std::string status_reply = input.ConsumeRandomLengthString(64);
    check_status_reply(status_reply);
    check_identity_reply(status_reply);
    const std::string port_reply = input.ConsumeRandomLengthString(64);
    check_network_replies(input.ConsumeRemainingBytesAsString(), port_reply);
    return 0;
}
