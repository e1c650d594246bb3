#include "devices/app/control_reply.hpp"

#include <stdexcept>

#include <obs-data.h>

#include "types/messages.hpp"

namespace tensimo {

void accept_control_reply(const std::string& reply) {
    // The reader takes a C string: text after a NUL, a refusal perhaps, would go unread.
    const bool whole_text = reply.find('\0') == std::string::npos;
    obs_data_t* answer = reply.empty() || !whole_text ? nullptr : obs_data_create_from_json(reply.c_str());
    if (!answer)
        throw std::runtime_error(messages::app_toggle_not_confirmed);
    const bool ok = obs_data_get_bool(answer, "ok");
    const std::string message = obs_data_get_string(answer, "message");
    obs_data_release(answer);
    if (!ok)
        throw std::runtime_error(message);
}

}  // namespace tensimo
