/*
 * Asks for the size of the user record first, then reads it into a buffer of that size.
 */
#include "platform/token_user_win32.hpp"

namespace tensimo {

TokenUserResult token_user_of(HANDLE process) {
    TokenUserResult result;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return result;
    result.token_opened = true;
    DWORD size = 0;
    (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size >= sizeof(TOKEN_USER)) {
        std::vector<unsigned char> buffer(size);
        // Moving the vector keeps its heap block, so the SID pointer inside the record, which
        // points into that block, stays valid.
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
            result.user = std::move(buffer);
    }
    CloseHandle(token);
    return result;
}

}  // namespace tensimo
