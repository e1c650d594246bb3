#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "devices/bus.hpp"
#include "devices/korad/korad_protocol.hpp"
#include "devices/poll_callbacks.hpp"

namespace tensimo {

// Reading a KORAD or KWR102 supply over its text protocol (Bus lock held).

// The output state as the supply reports it; a reply that is no state is unknown.
OutputState korad_query_output(Bus& bus, const SupplyLine& line);
// The whole status: for a KWR102 only its output, the rest unknown.
KaStatus korad_query_status(Bus& bus, const SupplyLine& line);

// One measurement: output state, voltage and current, then the set-points when
// the line reads them (at most every 200 ms; a failure there only forgets them).
// After each exchange `between_exchanges` may send a control command; the
// measurement then starts again, so that it shows what the command left.
void korad_poll(Bus& bus, const SupplyLine& line, Reading& reading, const OutputCallback& on_output,
                const ReadingCallback& on_reading, const BetweenExchanges& between_exchanges = {});

struct NetworkAddress {
    std::string ip;
    int port = 0;
};

// The address and port of a KWR102's two replies (":SYST:IPADdress?", ":SYST:PORT?");
// throws a message key when either is not one.
NetworkAddress decode_network_address(std::string_view address_reply, std::string_view port_reply);

// Reads a KWR102's IPv4 address and LAN port over its serial line; throws a message key.
// Once `give_up` says so while others hold the line, it stops waiting for it.
NetworkAddress read_network_address(Bus& bus, const SupplyLine& line,
                                    const std::function<bool()>& give_up = {});

}  // namespace tensimo
