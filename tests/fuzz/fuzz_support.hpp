#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <util/base.h>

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

}  // namespace tensimo::fuzz
