#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include <util/base.h>

#include "types/reading.hpp"

namespace tensimo::fuzz {

// A property that does not hold is a finding like a crash: abort, so the fuzzer
// keeps the input as an artifact and stops.
inline void require(bool holds, const char* property) {
    if (holds)
        return;
    std::fprintf(stderr, "property does not hold: %s\n", property);
    std::abort();
}

// The host's JSON reader logs every text it refuses; a fuzzer feeds it mostly such texts.
inline void quiet_host_log() {
    base_set_log_handler([](int, const char*, va_list, void*) {}, nullptr);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A JSON string holding the text, escaped as a JSON writer would.
inline std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The host's JSON reader is not instrumented, so a fuzzer gets no guidance towards
// well-formed text. This builds a JSON object from the input instead: members named
// from `keys` (or anything) holding values of every JSON type, numbers near and far
// beyond the ranges the module expects, and nested objects.
inline std::string json_object(FuzzedDataProvider& input, std::span<const char* const> keys, int depth = 0) {
    std::string text = "{";
    const int members = input.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < members && input.remaining_bytes() > 0; ++i) {
        if (i > 0)
            text += ',';
        text += json_string(input.ConsumeBool()
                                ? keys[input.ConsumeIntegralInRange<std::size_t>(0, keys.size() - 1)]
                                : input.ConsumeRandomLengthString(16));
        text += ':';
        switch (input.ConsumeIntegralInRange(0, 7)) {
            case 0:
                text += std::to_string(input.ConsumeIntegral<std::int64_t>());
                break;
            case 1:
                text += std::to_string(input.ConsumeIntegralInRange(-300, 300));
                break;
            case 2: {
                const double value = input.ConsumeFloatingPoint<double>();
                char number[32];
                std::snprintf(number, sizeof number, "%.17g", std::isfinite(value) ? value : 1e308);
                text += number;
                break;
            }
            case 3:
                text += input.ConsumeBool() ? "true" : "false";
                break;
            case 4:
                text += "null";
                break;
            case 5:
                text += json_string(input.ConsumeRandomLengthString(64));
                break;
            case 6:
                text += depth < 2 ? json_object(input, keys, depth + 1) : "{}";
                break;
            default:
                text += "[1,\"a\",{}]";
                break;
        }
    }
    return text + "}";
}

// A fuzz input as JSON text: taken as it is, or, when it starts with the byte 0x01
// (which no JSON text does), built by json_object from the rest.
inline std::string json_input(const std::uint8_t* data, std::size_t size, std::span<const char* const> keys) {
    if (size == 0 || data[0] != 0x01)
        return std::string(as_text(data, size));
    FuzzedDataProvider input(data + 1, size - 1);
    return json_object(input, keys);
}

// Numbers no device should send, and some it does, or any double at all.
inline double hostile_number(FuzzedDataProvider& input) {
    constexpr double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 1e308,
                                 -1e308,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::lowest(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -0.0,
                                 0,
                                 1e-300,
                                 12.5,
                                 0.75,
                                 30,
                                 -30,
                                 99999.5};
    if (input.ConsumeBool())
        return values[input.ConsumeIntegralInRange<std::size_t>(0, std::size(values) - 1)];
    return input.ConsumeFloatingPoint<double>();
}

// A reading with hostile numbers, taken at the given time, its status text from the input.
inline Reading hostile_reading(FuzzedDataProvider& input, Nanos sampled_at) {
    Reading r;
    r.valid = input.ConsumeBool();
    r.voltage = hostile_number(input);
    r.current = hostile_number(input);
    if (input.ConsumeBool())
        r.set_voltage = hostile_number(input);
    if (input.ConsumeBool())
        r.set_current = hostile_number(input);
    r.auto_units = input.ConsumeBool();
    r.sampled_at = sampled_at;
    r.output_known = input.ConsumeBool();
    r.output_on = input.ConsumeBool();
    r.status = {input.ConsumeBool() ? StatusKind::connected : StatusKind::failure,
                input.ConsumeRandomLengthString(40)};
    return r;
}

}  // namespace tensimo::fuzz
