#pragma once

#include <string_view>

namespace tensimo {

// The JSON translation table compiled into the module.
std::string_view translation_document();

}  // namespace tensimo
