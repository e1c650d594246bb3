#pragma once

#include <string>

namespace tensimo {

// The current user's account identifier in security-identifier notation: the
// token user's SID on Windows, "S-1-22-1-<uid>" for a Unix user. On Windows an
// account or SID that cannot be read throws the failure's message.
std::string account_id();

}  // namespace tensimo
