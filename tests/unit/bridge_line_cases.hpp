#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "devices/app/bridge.hpp"

namespace tensimo::test {

// Cases of the app's measurement lines that the Linux and the Windows test
// programs both run, each serving the channel its own way. The fixture offers
// command(text), an app simulator command whose lines reach the channel;
// poll_until(done), polling like the worker until a reading satisfies `done`;
// send_marked(voltage), a line whose voltage marks it and the poll that
// delivers it; and bus_, the Bus connected to the channel.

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

}  // namespace tensimo::test
