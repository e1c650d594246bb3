/*
 * Implements the two ways a command leaves a Bus: transact sends it and waits for a reply, send
 * only writes it. Both append a line feed and choose UDP when that socket is open, the serial port
 * otherwise. Serial replies have no dependable end, so reading stops at a line feed, after a quiet
 * gap or at the time limit, and for STATUS? at the first data.
 */
#include <algorithm>
#include <stdexcept>

#include "devices/bus.hpp"
#include "types/supply_models.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr Nanos text_reply_limit = 500'000'000;
constexpr std::size_t longest_text_reply = 2048;

// Some supplies end their replies with nothing at all, and some pause longer inside one.
Nanos quiet_gap(const SupplyLine& s) { return ms_to_ns(s.model_row().quiet_gap_ms); }

std::string with_line_feed(std::string_view command) {
    std::string request(command);
    request += '\n';
    return request;
}

std::string transact_udp(Bus& bus, const std::string& request) {
    // Leftover datagrams, such as a late reply to an earlier query, would otherwise be taken for
    // this one's answer.
    bus.udp_socket.drain();
    if (bus.udp_socket.send_to(bus.remote, request.data(), request.size()) < 0)
        throw std::runtime_error(messages::udp_send_error);
    const Nanos sent_at = steady_now();
    char buffer[256];
    while (steady_now() - sent_at < text_reply_limit) {
        std::size_t size = 0;
        Ipv4Endpoint from;
        if (bus.udp_socket.receive_from(buffer, sizeof buffer, size, from) != UdpReceiveResult::datagram)
            break;
        // A datagram from another sender is skipped, and waiting goes on within the same limit.
        if (from == bus.remote)
            return std::string(buffer, size);
    }
    throw std::runtime_error(messages::no_lan_response);
}

std::string transact_serial(Bus& bus, std::string_view command, const std::string& request) {
    bus.com_handle.discard_input();
    if (!bus.com_handle.write_all(request.data(), request.size()))
        throw std::runtime_error(messages::com_error);
    // The status byte may come without a line ending, so its arrival alone ends the reply and no
    // quiet gap is waited for.
    const bool single_byte_reply = command == "STATUS?";
    const Nanos gap = quiet_gap(bus.line);
    const Nanos started_at = steady_now();
    Nanos last_data_at = started_at;
    std::string reply;
    char buffer[128];
    for (;;) {
        const Nanos now = steady_now();
        const bool out_of_time = now - started_at >= text_reply_limit;
        const bool quiet_so_far = !reply.empty() && now - last_data_at >= gap;
        Nanos wait = started_at + text_reply_limit - now;
        // Once data has come, the wait shrinks to what is left of the gap: with a 50 ms gap, data
        // at 100 ms and now at 110 ms, min(390, 40) gives 40 ms.
        if (!reply.empty())
            wait = std::min(wait, last_data_at + gap - now);
        // The line is looked at even when the time is up: bytes that came while this
        // thread was not running mean the line was not quiet.
        const long received = bus.com_handle.read_some(buffer, sizeof buffer, std::max<Nanos>(wait, 0));
        if (received < 0)
            throw std::runtime_error(messages::com_error);
        if (received > 0) {
            reply.append(buffer, static_cast<std::size_t>(received));
            last_data_at = steady_now();
            if (single_byte_reply || reply.back() == '\n')
                return reply;
            if (reply.size() > longest_text_reply)
                throw std::runtime_error(messages::invalid_response);
        }
        // out_of_time was taken before the read, so the last read still adds its bytes before the
        // loop ends.
        if (out_of_time)
            break;
        if (quiet_so_far && received == 0)
            return reply;
    }
    // At the limit a partial reply is still handed over; only an empty one counts as silence.
    if (reply.empty())
        throw std::runtime_error(messages::supply_silent);
    return reply;
}

}  // namespace

std::string Bus::transact(std::string_view command) {
    const std::string request = with_line_feed(command);
    if (udp_socket.is_open())
        return transact_udp(*this, request);
    return transact_serial(*this, command, request);
}

void Bus::send(std::string_view command) {
    const std::string request = with_line_feed(command);
    if (udp_socket.is_open()) {
        if (udp_socket.send_to(remote, request.data(), request.size()) != static_cast<long>(request.size()))
            throw std::runtime_error(messages::toggle_send_failed_lan);
        return;
    }
    if (!com_handle.write_all(request.data(), request.size()))
        throw std::runtime_error(messages::toggle_send_failed_com);
}

}  // namespace tensimo
