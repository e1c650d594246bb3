/*
 * Converts between UTF-8 and UTF-16 with two system calls each way: the first measures the result,
 * the second fills a string of that length. Every failure returns an empty string, so the result
 * alone does not tell invalid input from empty input.
 */
#include "platform/wide_text_win32.hpp"

#include <climits>

#include <windows.h>

namespace tensimo {

std::wstring to_wide(std::string_view text) {
    // The API rejects a zero length and takes the length as an int.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    // With an explicit length the input needs no terminator, and none is counted in the result.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) != length)
        return {};
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length, nullptr,
                            nullptr) != length)
        return {};
    return narrow;
}

}  // namespace tensimo
