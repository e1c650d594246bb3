#pragma once

#include <optional>
#include <vector>

#include <windows.h>

namespace tensimo {

// The TOKEN_USER record of a process's access token (its user's SID and what
// the SID points into), or nullopt when the token or its user cannot be read.
// OpenProcessToken failing is told apart, as the account then is unknown.
struct TokenUserResult {
    bool token_opened = false;
    std::optional<std::vector<unsigned char>> user;  // holds a TOKEN_USER
};
TokenUserResult token_user_of(HANDLE process);

inline PSID sid_of(const std::vector<unsigned char>& token_user) {
    return reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid;
}

}  // namespace tensimo
