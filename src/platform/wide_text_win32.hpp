#pragma once

#include <string>
#include <string_view>

namespace tensimo {

// UTF-8 and the UTF-16 of the Windows API. Invalid input converts to an empty text.
std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

}  // namespace tensimo
