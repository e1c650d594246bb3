#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/app/bridge.hpp"
#include "devices/pause.hpp"
#include "devices/poll.hpp"
#include "wait_until.hpp"

namespace tensimo::test {

// Cases of the app's measurement lines that the Linux and the Windows test
// programs both run, each serving the channel its own way. The fixture offers
// command(text), an app simulator command whose lines reach the channel;
// poll_until(done), polling like the worker until a reading satisfies `done`;
// send_marked(voltage), a line whose voltage marks it and the poll that
// delivers it; and bus_, the Bus connected to the channel.

inline constexpr const char* app_not_serving = "Uruchom Tensimo 2.2.13 i włącz udostępnianie OBS";
inline constexpr const char* app_disconnected = "Brak połączenia z Tensimoem";
inline constexpr const char* invalid_app_data_text = "Nieprawidłowe dane Tensimoa";

inline std::string bridge_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// Polls until the bridge step fails, keeping the buffer within its bounds on the way.
inline std::string poll_until_error(Bus& bus) {
    std::string failure = "(no error)";
    wait_until([&] {
        const std::size_t before = bus.pipe_buffer.size();
        try {
            poll_bridge(bus);
        } catch (const std::runtime_error& error) {
            failure = error.what();
            return true;
        }
        EXPECT_LE(bus.pipe_buffer.size(), before + 16384) << "more than one read in a poll";
        EXPECT_LE(bus.pipe_buffer.size(), 65536u);
        return false;
    });
    return failure;
}

// What the poll's error handling does: close, then open again.
inline void reopen(Bus& bus) {
    bus.pipe_handle.close();
    bus.pipe_buffer.clear();
    open_bridge_pipe(bus);
}

template <typename Fixture>
void line_fills_the_reading(Fixture& f) {
    const Reading r = f.send_marked(12.5);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.current, 0.5);
    EXPECT_EQ(r.set_voltage, 12.0);
    EXPECT_EQ(r.set_current, 1.0);
    EXPECT_FALSE(r.auto_units);
    EXPECT_EQ(r.value_texts, (std::array<std::string, 3>{"12.500 V", "0.500 A", "6.25 W"}));
    EXPECT_EQ(r.color_codes, (std::array<std::string, 3>{"#ED777B", "#74D89B", "#6EB8FF"}));
    EXPECT_EQ(status_key(r.status), "KA3005P · USB");
    EXPECT_EQ(r.control_session, "sim-session-1");
    EXPECT_FALSE(r.demo);
    EXPECT_TRUE(r.output_known);
    EXPECT_TRUE(r.output_on);
    EXPECT_EQ(f.bus_.last_bridge_reading, r);
    EXPECT_TRUE(f.bus_.pipe_buffer.empty());
}

template <typename Fixture>
void only_the_last_of_several_lines_counts(Fixture& f) {
    f.send_marked(5.0);
    f.command("set voltage 1");
    f.command("send 3");  // voltages 1, 2 and 3 in one write
    const Reading r = f.poll_until([](const Reading& r) { return r.voltage != 5.0; });
    EXPECT_EQ(r.voltage, 3.0);
    EXPECT_TRUE(r.valid);
}

template <typename Fixture>
void split_line_is_used_once_its_line_feed_arrives(Fixture& f) {
    f.send_marked(5.0);
    f.command("set voltage 7.5");
    f.command("split");
    const Reading waiting = f.poll_until([&](const Reading&) { return !f.bus_.pipe_buffer.empty(); });
    EXPECT_EQ(waiting.voltage, 5.0);
    EXPECT_TRUE(waiting.valid);
    f.command("rest");
    const Reading r = f.poll_until([](const Reading& r) { return r.voltage == 7.5; });
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(f.bus_.pipe_buffer.empty());
}

// More than 64 KiB without a line feed, or a last line that is no JSON object,
// fails the poll and leaves the last reading as it was; the line after the
// reconnect is read whole.
template <typename Fixture>
void bad_data_fails_the_poll_and_keeps_the_last_reading(Fixture& f) {
    const std::vector<std::string> bad = {
        "burst 70000",  // no line feed for more than 64 KiB
        "long 70000",   // a measurement line, longer than a reader keeps
        "raw not json",
        "raw [1, 2, 3]",
        "raw ",  // an empty line
        "raw {\"protocol\": 1, \"voltage\": 3",
    };
    double marker = 40;
    for (const std::string& data : bad) {
        SCOPED_TRACE(data);
        marker += 1;
        const Reading before = f.send_marked(marker);
        f.command(data);
        EXPECT_EQ(poll_until_error(f.bus_), invalid_app_data_text);
        EXPECT_EQ(f.bus_.last_bridge_reading, before);
        reopen(f.bus_);
        const Reading after = f.send_marked(marker + 0.5);
        EXPECT_TRUE(after.valid);
        EXPECT_EQ(after.current, 0.5);
        EXPECT_TRUE(f.bus_.pipe_buffer.empty());
    }
}

template <typename Fixture>
void app_going_away_and_coming_back(Fixture& f) {
    f.send_marked(3.0);
    f.command("stop");  // the app quits: connection closed, channel gone
    EXPECT_EQ(poll_until_error(f.bus_), app_disconnected);
    f.bus_.pipe_handle.close();
    EXPECT_EQ(bridge_error_of([&] { open_bridge_pipe(f.bus_); }), app_not_serving);
    EXPECT_FALSE(f.bus_.pipe_handle.is_open());

    f.command("start");
    open_bridge_pipe(f.bus_);
    EXPECT_EQ(f.bus_.last_bridge_reading.voltage, 3.0);  // the last reading survives the reconnect
    EXPECT_TRUE(f.send_marked(4.0).valid);

    // A line written just before hanging up is still read, then the hang-up shows.
    f.command("set voltage 6");
    f.command("send");
    f.command("close");
    const Reading last = f.poll_until([](const Reading& r) { return r.voltage == 6.0; });
    EXPECT_TRUE(last.valid);
    EXPECT_EQ(poll_until_error(f.bus_), app_disconnected);
    reopen(f.bus_);
    EXPECT_TRUE(f.send_marked(7.0).valid);
}

// The same through the whole poll cycle, as a bridge source sees it: the lost
// connection, a second of waiting, the app not found, waiting again, and the
// values back once the app serves again.
template <typename Fixture>
void app_away_and_back_through_the_poll_cycle(Fixture& f) {
    SourceSettings s;
    s.enabled = true;
    s.mode = SourceMode::bridge;
    const auto status_after_the_pause = [&] {
        pause_for(f.bus_.reconnect_at - steady_now() + ms_to_ns(5));
        return status_key(poll(f.bus_, s, {}, {}).status);
    };
    f.send_marked(3.0);
    f.command("stop");
    Reading lost;
    EXPECT_TRUE(wait_until([&] { return !(lost = poll(f.bus_, s, {}, {})).valid; }));
    EXPECT_EQ(status_key(lost.status), app_disconnected);
    EXPECT_FALSE(f.bus_.is_open());
    EXPECT_EQ(status_key(poll(f.bus_, s, {}, {}).status), "Oczekiwanie na ponowne połączenie");
    EXPECT_EQ(status_after_the_pause(), app_not_serving);
    EXPECT_EQ(status_key(poll(f.bus_, s, {}, {}).status), "Oczekiwanie na ponowne połączenie");

    f.command("start");
    const std::string reopened = status_after_the_pause();
    ASSERT_TRUE(f.bus_.is_open()) << reopened;
    f.command("set voltage 5");
    f.command("send");
    Reading back;
    EXPECT_TRUE(wait_until([&] { return (back = poll(f.bus_, s, {}, {})).voltage == 5.0; }));
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(status_key(back.status), "KA3005P · USB");
}

}  // namespace tensimo::test
