#pragma once

#include <cstddef>

#include <obs.h>

namespace tensimo {

// Lists of boolean values arrived after libobs 29.0. This module is built against
// 29.0 and runs on newer hosts too, so the format and its two functions are only
// used when the running host provides them.
struct BooleanListCalls {
    bool (*item)(obs_property_t* property, std::size_t index);
    std::size_t (*add)(obs_property_t* property, const char* name, bool value);
};

// The host's calls for a list of this format when it is a boolean list the host
// supports; null otherwise.
const BooleanListCalls* boolean_list_calls(int list_format);

}  // namespace tensimo
