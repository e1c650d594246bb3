#include "platform/local_channel.hpp"

#include <unistd.h>

namespace tensimo {

void LocalChannel::close() {
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace tensimo
