// The companion app's answer to a control request, read by the module's own reply
// reader from a scripted channel: bytes arrive in any pieces, with pauses and
// failures between them, on a clock that moves only when the reader pauses.
// Also the request line, whose session text comes from the app's measurements.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

#include <obs-data.h>

#include "devices/app/bridge_control.hpp"
#include "devices/app/control_reply.hpp"
#include "fuzz_support.hpp"

namespace {

using tensimo::fuzz::require;

constexpr const char* answer_keys[] = {"ok", "message"};

// What the channel does at one look: nothing yet, a failure, or some bytes waiting.
struct Arrival {
    enum Kind { nothing, failure, bytes } kind = nothing;
    std::string text;
};

class ScriptedChannel {
public:
    explicit ScriptedChannel(std::deque<Arrival> script) : script_(std::move(script)) {}

    std::optional<std::size_t> bytes_waiting() {
        if (waiting_.empty() && !script_.empty()) {
            const Arrival next = script_.front();
            script_.pop_front();
            if (next.kind == Arrival::failure)
                return std::nullopt;
            waiting_ = next.text;
            delivered_ += next.text;
        }
        return waiting_.size();
    }

    std::optional<std::size_t> read_waiting(char* buffer, std::size_t size) {
        const std::size_t count = std::min(size, waiting_.size());
        std::memcpy(buffer, waiting_.data(), count);
        waiting_.erase(0, count);
        return count;
    }

    // Every byte the channel made available so far, in order.
    const std::string& delivered() const { return delivered_; }
    std::size_t unread() const { return waiting_.size(); }

private:
    std::deque<Arrival> script_;
    std::string waiting_;
    std::string delivered_;
};

struct ScriptedClock {
    tensimo::Nanos time = 0;
    tensimo::Nanos now() const { return time; }
    void pause(tensimo::Nanos duration) { time += duration; }
};

std::deque<Arrival> read_script(FuzzedDataProvider& input) {
    std::deque<Arrival> script;
    while (input.remaining_bytes() > 0) {
        Arrival arrival;
        switch (input.ConsumeIntegralInRange(0, 8)) {
            case 0:
                arrival.kind = Arrival::nothing;
                break;
            case 1:
                arrival.kind = Arrival::failure;
                break;
            case 2:
                // A piece larger than the reader's buffer.
                arrival.kind = Arrival::bytes;
                arrival.text =
                    input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(2000, 5000));
                break;
            case 3:
                // An answer as the app would write it, members and types mixed up.
                arrival.kind = Arrival::bytes;
                arrival.text = tensimo::fuzz::json_object(input, answer_keys);
                break;
            default:
                arrival.kind = Arrival::bytes;
                arrival.text = input.ConsumeRandomLengthString(256);
                break;
        }
        script.push_back(std::move(arrival));
    }
    return script;
}

void check_reply(std::deque<Arrival> script) {
    ScriptedChannel channel(std::move(script));
    ScriptedClock clock;
    const std::string reply = tensimo::collect_control_reply(channel, clock);
    const std::string& delivered = channel.delivered();
    require(delivered.compare(0, reply.size(), reply) == 0, "the reply is what arrived, in order");
    require(reply.size() + channel.unread() == delivered.size(), "no byte is read twice or lost");
    require(reply.size() <= tensimo::control_reply_limit + tensimo::control_reply_read_chunk,
            "the reply stops near its limit");
    require(clock.time <= tensimo::control_reply_time_limit + tensimo::control_reply_poll_pause,
            "the reader gives up at its time limit");
    bool confirmed = false;
    try {
        tensimo::accept_control_reply(reply);
        confirmed = true;
    } catch (const std::runtime_error&) {
    }
    // A NUL byte would hide the rest of the reply from the JSON reader.
    if (confirmed)
        require(reply.find('\0') == std::string::npos, "a confirmation was read whole");
}

// The session comes from a line the JSON reader accepted: UTF-8 without overlong
// forms, surrogates or NUL, as that reader demands.
bool json_text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        if (lead == 0 || length == 0 || at + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

void check_request(const std::string& session, int preset, bool output_was_on) {
    if (!json_text(session))
        return;
    const std::string line = tensimo::bridge_control_request("id", 1, session, output_was_on, preset);
    require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
            "the request is one line");
    obs_data_t* request = obs_data_create_from_json(line.c_str());
    require(request != nullptr, "the request is JSON");
    const std::string sent = obs_data_get_string(request, "session");
    const std::string action = obs_data_get_string(request, "action");
    obs_data_release(request);
    require(sent == session, "the session goes out as it came");
    require(action == (preset < 0 ? "setOutput" : "setPreset"), "the action is the request's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tensimo::fuzz::quiet_host_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int preset = input.ConsumeIntegralInRange(-1, 5);
    const bool output_was_on = input.ConsumeBool();
    const std::string session = input.ConsumeRandomLengthString(128);
    check_request(session, preset, output_was_on);
    check_reply(read_script(input));
    return 0;
}
