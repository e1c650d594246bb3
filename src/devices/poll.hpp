#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "devices/bus.hpp"
#include "worker/reading.hpp"

namespace tensimo {

using OutputCallback = std::function<void(bool known, bool on)>;
using ReadingCallback = std::function<void(const Reading&)>;

// One measurement cycle on the connection. Device failures come back inside the
// Reading (valid false, status the error text); nothing is thrown for them.
Reading poll(Bus& bus, const SourceSettings& settings, const OutputCallback& on_output,
             const ReadingCallback& on_reading);

struct NetworkAddress {
    std::string ip;
    int port = 0;
};

// The address and port of a KWR102's two replies (":SYST:IPADdress?", ":SYST:PORT?");
// throws a message key when either is not one.
NetworkAddress decode_network_address(std::string_view address_reply, std::string_view port_reply);

// Reads a KWR102's IPv4 address and LAN port over its serial line; throws a message key.
NetworkAddress read_network_address(Bus& bus, const SourceSettings& settings);

}  // namespace tensimo
