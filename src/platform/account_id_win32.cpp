/*
 * Reads the SID of the user the current process runs as and returns it as UTF-8 text, throwing
 * when any step fails.
 */
#include "platform/account_id.hpp"

#include <stdexcept>

#include <windows.h>

#include <sddl.h>

#include "platform/token_user_win32.hpp"
#include "platform/wide_text_win32.hpp"
#include "types/messages.hpp"

namespace tensimo {

std::string account_id() {
    const TokenUserResult token = token_user_of(GetCurrentProcess());
    if (!token.token_opened)
        throw std::runtime_error(messages::windows_account_unreadable);
    LPWSTR text = nullptr;
    if (!token.user || !ConvertSidToStringSidW(sid_of(*token.user), &text))
        throw std::runtime_error(messages::sid_unreadable);
    std::string sid = to_utf8(text);
    // The conversion allocates the text with LocalAlloc; freeing it before the empty check keeps
    // that throw from leaking it.
    LocalFree(text);
    if (sid.empty())
        throw std::runtime_error(messages::sid_unreadable);
    return sid;
}

}  // namespace tensimo
