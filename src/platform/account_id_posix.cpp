#include "platform/account_id.hpp"

#include <unistd.h>

namespace tensimo {

// getuid cannot fail, so the account is always known here.
std::string account_id() { return "S-1-22-1-" + std::to_string(getuid()); }

}  // namespace tensimo
