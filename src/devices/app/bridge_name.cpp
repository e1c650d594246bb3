/*
 * Derives the names and paths of the app's two local channels from the current account id. The
 * functions build on one another, so both channels share one digest and a change to the base name
 * moves them together.
 */
#include <cstdio>

#include "devices/app/bridge.hpp"
#include "platform/account_id.hpp"
#include "platform/local_channel.hpp"
#include "platform/sha256.hpp"

namespace tensimo {

namespace {

constexpr std::size_t name_digest_bytes = 8;

}  // namespace

std::string bridge_pipe_name_for(std::string_view account_id) {
    const Sha256Digest digest = sha256(account_id);
    std::string name = "Tensimo.Obs.";
    for (std::size_t i = 0; i < name_digest_bytes; ++i) {
        // Two hex digits and the closing NUL. The padding keeps a byte of 10 as "0A", so 8 bytes
        // give 16 digits.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(digest[i]));
        name += digits;
    }
    return name;
}

std::string bridge_pipe_name() { return bridge_pipe_name_for(account_id()); }

std::string bridge_control_pipe_name() { return bridge_pipe_name() + ".Control"; }

std::string bridge_pipe_path() { return local_channel_path(bridge_pipe_name()); }

std::string bridge_control_pipe_path() { return local_channel_path(bridge_control_pipe_name()); }

}  // namespace tensimo
