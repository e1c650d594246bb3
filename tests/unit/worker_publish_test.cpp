/*
 * Covers the way from a reading to what the source shows. History decides which samples a graph
 * keeps, status_text turns settings and reading into the status line, and publish puts a reading
 * and its history on the board and into the shared view. The board's revision rises when the
 * display has to be redrawn. The board and the view have a mutex each, which the tests hold while
 * they look inside.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>

#include "devices/app/bridge_message.hpp"
#include "i18n/translate.hpp"
#include "platform/clock.hpp"
#include "source_fixture.hpp"
#include "worker/publish.hpp"

namespace tensimo {
namespace {

// A plain 12 V, 0.5 A reading. Its age is what the caller makes it: History works on made-up
// times, while the status and publish tests need times near steady_now().
Reading sample(Nanos at, bool known = true, bool on = true, bool valid = true) {
    Reading r;
    r.valid = valid;
    r.voltage = 12.0;
    r.current = 0.5;
    r.sampled_at = at;
    r.output_known = known;
    r.output_on = on;
    return r;
}

// Recording starts with the first valid sample whose output is known to be on, and ends only when
// the output is known to be off. An unknown state changes neither the flag nor the samples.
TEST(History, AppendRule) {
    constexpr Nanos s = 1'000'000'000;
    History h;
    h.append(sample(1 * s, true, true, false));  // not valid: nothing
    h.append(sample(1 * s, false));              // unknown output: nothing
    EXPECT_TRUE(h.samples.empty());
    EXPECT_FALSE(h.recording);

    h.append(sample(2 * s));
    h.append(sample(2 * s));  // same time adds nothing
    h.append(sample(3 * s));
    h.append(sample(1 * s));  // older adds nothing
    EXPECT_TRUE(h.recording);
    // The start is the time of the first sample taken, 2 s; the rejected ones at 1 s left no
    // trace.
    EXPECT_EQ(h.started_at, 2 * s);
    ASSERT_EQ(h.samples.size(), 2u);

    h.append(sample(4 * s, false));  // unknown: recording stays, no sample
    EXPECT_TRUE(h.recording);
    EXPECT_EQ(h.samples.size(), 2u);

    h.append(sample(5 * s, true, false));  // off: frozen, samples kept
    EXPECT_FALSE(h.recording);
    EXPECT_EQ(h.samples.size(), 2u);

    // Output on while not recording clears the two frozen samples and moves the start to 6 s, so
    // the graphs before and after a pause are not joined.
    h.append(sample(6 * s));  // on again: a new graph
    EXPECT_TRUE(h.recording);
    EXPECT_EQ(h.started_at, 6 * s);
    ASSERT_EQ(h.samples.size(), 1u);
    EXPECT_EQ(h.samples.front().sampled_at, 6 * s);
}

TEST(History, TrimsByCountAndAge) {
    History by_count;
    // At 1 ms apart the 6005 samples span about 6 s, so only the count limit acts: the five oldest
    // go and the one at 6 ms comes first.
    for (Nanos i = 1; i <= 6005; ++i)
        by_count.append(sample(i * 1'000'000));
    EXPECT_EQ(by_count.samples.size(), 6000u);
    EXPECT_EQ(by_count.samples.front().sampled_at, 6 * 1'000'000);

    History by_age;
    constexpr Nanos s = 1'000'000'000;
    for (Nanos t : {1 * s, 2 * s, 100 * s, 301 * s, 302 * s})
        by_age.append(sample(t));
    // At 302 s the first sample is 301 s old and goes; the second is exactly 300 s old and stays.
    ASSERT_EQ(by_age.samples.size(), 4u);
    EXPECT_EQ(by_age.samples.front().sampled_at, 2 * s);
    // The start of the recording stays at 1 s though its sample has been trimmed, so it must not
    // be taken from the front of the samples.
    EXPECT_EQ(by_age.started_at, 1 * s);
}

TEST(Reading, EqualityTreatsNaNAsUnequal) {
    Reading a = sample(1), b = sample(1);
    EXPECT_EQ(a, b);
    // A set value present in one reading only makes the two differ.
    b.set_voltage = 1.0;
    EXPECT_NE(a, b);
    a.set_voltage = 1.0;
    EXPECT_EQ(a, b);
    // NaN is not equal to itself, so two readings with the same NaN voltage count as different
    // even when all else matches.
    a.voltage = b.voltage = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, b);
}

// Each case changes a fresh, valid reading with the output on. A fresh reading gets the composed
// line of connection and output state; a stale, invalid or held one gets the text of its own
// status.
TEST(StatusText, Table) {
    // status_text is given no time, so the ages in the cases are set relative to the real clock.
    const Nanos now = steady_now();
    struct Case {
        const char* name;
        // A std::function, since the stale cases capture now.
        std::function<void(SourceSettings&, Reading&)> setup;
        const char* expected;
    };
    const Case cases[] = {
        {"stale direct shows its own status",
         [&](SourceSettings&, Reading& r) {
             // 3.5 s is old enough to be stale, so the reading's own failure shows although the
             // reading is still marked valid.
             r.sampled_at = now - 3'500'000'000;
             r.status = {StatusKind::failure, "Błąd COM"};
         },
         "COM error"},
        {"default reading", [&](SourceSettings&, Reading& r) { r = Reading{}; },
         "Enable reception in source properties"},
        {"composed status is translated piece by piece",
         [&](SourceSettings&, Reading& r) {
             r.valid = false;
             r.status = {StatusKind::output_report, "KA3005P", 0, OutputState{true, true}};
         },
         "KA3005P · OUTPUT ON"},
        {"mid-poll report of an unknown output",
         [&](SourceSettings&, Reading& r) {
             r.valid = false;
             // The two flags are known and on, in that order. An output report on an invalid
             // reading ends without "graph paused", unlike the composed line for an unknown
             // output.
             r.status = {StatusKind::output_report, "KA3005P", 0, OutputState{false, false}};
         },
         "KA3005P · Unknown output state"},
        {"a supply that does not answer",
         [&](SourceSettings&, Reading& r) {
             r.valid = false;
             r.status = {StatusKind::failure, "Brak odpowiedzi zasilacza"};
         },
         "Supply not answering"},
        {"fixed message of a kind",
         [&](SourceSettings&, Reading& r) {
             r.valid = false;
             // With no cause given, the wait is a sentence of its own; with one, as in the next
             // case, it follows the cause after a dot.
             r.status = {StatusKind::reconnect_wait};
         },
         "Waiting to reconnect"},
        {"the cause stays through the wait",
         [&](SourceSettings&, Reading& r) {
             r.valid = false;
             r.status = {StatusKind::reconnect_wait, "Port COM zajęty lub niedostępny"};
         },
         "COM port busy or unavailable · waiting to reconnect"},
        {"a port by its path shows its file name",
         [&](SourceSettings& s, Reading&) { s.com = "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"; },
         "KA3005P · usb-1a86_USB_Serial-if00-port0 · OUTPUT ON"},
        {"a Windows device path too", [&](SourceSettings& s, Reading&) { s.com = "\\\\.\\COM12"; },
         "KA3005P · COM12 · OUTPUT ON"},
        {"the answer to a key press, as it was put",
         [&](SourceSettings&, Reading& r) {
             r.status = {StatusKind::control_note, "START/STOP ignored: No valid reading"};
             // The reading is still fresh and valid here, so it is the held flag that puts the
             // note before the composed line.
             r.status_held = true;
         },
         "START/STOP ignored: No valid reading"},
        {"held address over a fresh reading",
         [&](SourceSettings&, Reading& r) {
             // The text and the number of the status are joined as address and port.
             r.status = {StatusKind::address_read, "10.0.0.7", 18190};
             r.status_held = true;
         },
         "IP read 10.0.0.7:18190 — reopen source properties"},
        {"stale follower reading keeps its main's output words",
         [&](SourceSettings& s, Reading& r) {
             // A follower's status text already holds the connection of the source it follows, so
             // the line is built from that text and the stored output state, not from the
             // follower's own settings.
             s.follow_source = "abc";
             r.sampled_at = now - 3'500'000'000;
             r.status = {StatusKind::connected, "KA3005P · COM3", 0, OutputState{false, false}};
         },
         "KA3005P · COM3 · Unknown output state — graph paused"},
        {"direct serial", [&](SourceSettings& s, Reading&) { s.com = "COM3"; }, "KA3005P · COM3 · OUTPUT ON"},
        {"direct udp",
         [&](SourceSettings& s, Reading&) {
             // No address is set, so the one expected comes from the defaults of SourceSettings;
             // the slave ID 1 in the next case does too.
             s.model = "KWR102";
             s.transport = Transport::udp;
         },
         "KWR102 · 192.168.1.100 · OUTPUT ON"},
        {"riden has its slave id",
         [&](SourceSettings& s, Reading& r) {
             s.model = "RD6006";
             s.com = "COM5";
             r.output_on = false;
         },
         "RD6006 · COM5 · ID 1 · STOP — graph paused"},
        {"one-byte model", [&](SourceSettings& s, Reading&) { s.model = "R"; }, "R ·  · OUTPUT ON"},
        {"lower-case rd", [&](SourceSettings& s, Reading&) { s.model = "rd6006"; }, "rd6006 ·  · OUTPUT ON"},
        {"unknown output", [&](SourceSettings&, Reading& r) { r.output_known = false; },
         "KA3005P ·  · Unknown output state — graph paused"},
        {"bridge", [&](SourceSettings& s, Reading&) { s.mode = SourceMode::bridge; },
         "Connected to Tensimo · OUTPUT ON"},
        {"follower wins over bridge",
         [&](SourceSettings& s, Reading&) {
             s.mode = SourceMode::bridge;
             s.follow_source = "abc";
         },
         "Share another measurement source · OUTPUT ON"},
    };
    // Settings and reading are made anew for each case, and setup runs last so it can override the
    // values given here. The port is left empty, and its place between the two separators stays,
    // which explains the double spaces in some expected texts.
    for (const Case& c : cases) {
        SourceSettings s;
        s.language = "en";
        s.model = "KA3005P";
        Reading r = sample(now);
        c.setup(s, r);
        EXPECT_EQ(status_text(s, r), c.expected) << c.name;
    }
    // No language is set here, which gives Polish.
    SourceSettings polish;
    polish.model = "KA3005P";
    polish.com = "COM3";
    EXPECT_EQ(status_text(polish, sample(now)), "KA3005P · COM3 · WYJŚCIE ON");
}

// The reason and the wait are translated each on its own, so neither stays Polish.
TEST(StatusText, ReconnectWaitReadsInEveryLanguage) {
    Reading waiting;
    waiting.status = {StatusKind::reconnect_wait, "Brak odpowiedzi zasilacza"};
    const std::string polish = "Brak odpowiedzi zasilacza · oczekiwanie na ponowne połączenie";
    for (const char* language : language_codes) {
        SourceSettings s;
        s.language = language;
        const std::string text = status_text(s, waiting);
        SCOPED_TRACE(language);
        EXPECT_EQ(text, translate(language, "Brak odpowiedzi zasilacza") +
                            translate(language, " · oczekiwanie na ponowne połączenie"));
        // Must be equal for Polish and different for each other language, so a missing translation
        // that falls back to the Polish text is caught.
        EXPECT_EQ(text == polish, std::string(language) == "pl") << text;
    }
}

// Runs work on a thread with a stack far smaller than the usual 8 MiB, so that
// depth that grows with the input shows up as a crash instead of a slow call.
bool run_on_small_stack(std::function<void()> work) {
    constexpr std::size_t stack_bytes = 256 * 1024;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    // The thread gets the address of the parameter work, which stays alive because the join below
    // comes before the return. If the stack size is refused, no thread is started.
    const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(
                             &thread, &attributes,
                             [](void* argument) -> void* {
                                 (*static_cast<std::function<void()>*>(argument))();
                                 return nullptr;
                             },
                             &work) == 0;
    // Can go at once: a thread already created does not depend on its attributes object.
    pthread_attr_destroy(&attributes);
    // The join also makes what the work wrote visible to the caller. False means the work did not
    // run or could not be joined.
    return started && pthread_join(thread, nullptr) == 0;
}

// The app's status of a disconnected reading is shown as it came, translated
// line by line; it may hold as many line feeds as a 64 KiB line can carry.
TEST(StatusText, AppStatusOfTensOfThousandsOfLines) {
    // An escaped line feed takes two bytes in the JSON, so 32,000 of them are 64,000 bytes, which
    // leaves room for the texts below the 64 KiB limit.
    constexpr int blank_lines = 32'000;
    std::string escaped;
    // One known phrase sits in the middle, so the lines deep inside must be translated too, not
    // just the first and the last.
    for (int i = 0; i < blank_lines; ++i)
        escaped += i == blank_lines / 2 ? "Błąd COM\\n" : "\\n";
    const std::string line = "{\"protocol\":1,\"connected\":false,\"status\":\"Połączono\\n" + escaped +
                             "Brak aktualnych pomiarów\"}";
    ASSERT_LT(line.size(), 64u * 1024);
    const BridgeMessage message = decode_bridge_message(line, wall_clock_ms());
    // Only an invalid reading shows the app's status, so without this the check below would test
    // another path.
    ASSERT_FALSE(message.reading.valid);

    std::string expected = "Connected\n";
    for (int i = 0; i < blank_lines; ++i)
        expected += i == blank_lines / 2 ? "COM error\n" : "\n";
    expected += "No fresh measurements";
    SourceSettings settings;
    settings.language = "en";
    settings.mode = SourceMode::bridge;
    std::string shown;
    // A failed start ends the test here, before the empty text is compared.
    ASSERT_TRUE(run_on_small_stack([&] { shown = status_text(settings, message.reading); }));
    EXPECT_EQ(shown, expected);
}

// The lowest byte is red and the top byte is ignored: 0xFF7B77ED has ED, 77, 7B from the bottom
// up, giving #ED777B. The second value checks that each part keeps its leading zero.
TEST(ColorCode, WritesRedGreenBlue) {
    EXPECT_EQ(color_code(0xFF7B77EDu), "#ED777B");
    EXPECT_EQ(color_code(0x00010203u), "#030201");
}

// The change test of publish, seen through revision and the shared view.
class Publish : public SourceFixture {};

// The counts are exact, so they need a source that publishes nothing by itself; reception is
// therefore off.
TEST_F(Publish, FrozenDisplayChangesOnlyWhenSomethingVisibleChanges) {
    Source& source = create_idle_source(R"({"enabled":false,"language":"en"})");
    const Nanos now = steady_now();
    Reading frozen = sample(now, true, false);
    History history;
    // Publishes once and returns the revision read under the board's lock. Calls build on each
    // other, as publish compares with what was shown last.
    const auto revision_after = [&](const Reading& r, const History& h) {
        publish(source.board, *source.view, r, h);
        std::lock_guard lock(source.board.mutex);
        return source.board.revision;
    };
    const std::uint64_t first = revision_after(frozen, history);
    Reading later = frozen;
    // 10 ms leaves the reading in the same age class, so the new time alone must not cause a
    // redraw.
    later.sampled_at = now + 10'000'000;
    EXPECT_EQ(revision_after(later, history), first) << "only the time stamp differs";
    Reading different = later;
    different.voltage = 5.0;
    EXPECT_EQ(revision_after(different, history), first + 1);
    Reading old = different;
    // The values are those of the last publish; only the age changes, from fresh to 4 s old, which
    // alters what the status line says.
    old.sampled_at = now - 4'000'000'000;
    EXPECT_EQ(revision_after(old, history), first + 2) << "age class crossed";

    History recording;
    recording.append(sample(now));
    EXPECT_EQ(revision_after(different, recording), first + 3);
    // Reading and history are the same as in the call before, yet the revision rises, as a running
    // graph moves with time.
    EXPECT_EQ(revision_after(different, recording), first + 4)
        << "a recording graph redraws on every publish";
}

TEST_F(Publish, ViewCarriesTheSourcesColoursUnlessBridgeInherits) {
    // The number is 0xFF7B77ED, which color_code writes as #ED777B. Only this colour is set, so
    // the second one expected below is the default of the settings.
    Source& direct = create_idle_source(R"({"color_v":4286281709,"units":false})");
    Reading r = sample(steady_now());
    // The reading brings colours and automatic units of its own, so each check below tells whether
    // the source's settings or the reading won.
    r.color_codes = {"#010203", "#040506", "#070809"};
    r.auto_units = true;
    publish(direct.board, *direct.view, r, History{});
    {
        std::lock_guard lock(direct.view->mutex);
        EXPECT_EQ(direct.view->reading.color_codes[0], "#ED777B");
        EXPECT_EQ(direct.view->reading.color_codes[1], "#74D89B");
        EXPECT_FALSE(direct.view->reading.auto_units);
        EXPECT_FALSE(direct.view->is_follower);
    }
    // With inherit on, a bridge keeps what the reading brought, for the units as well as the
    // colours.
    Source& bridge = create_idle_source(R"({"mode":"bridge","inherit":true})");
    publish(bridge.board, *bridge.view, r, History{});
    {
        std::lock_guard lock(bridge.view->mutex);
        EXPECT_EQ(bridge.view->reading.color_codes[0], "#010203");
        EXPECT_TRUE(bridge.view->reading.auto_units);
    }
    // A non-empty follow_source is enough to mark the view as a follower; no source of that name
    // is created here.
    Source& follower = create_idle_source(R"({"follow_source":"x"})");
    publish(follower.board, *follower.view, r, History{});
    std::lock_guard lock(follower.view->mutex);
    EXPECT_TRUE(follower.view->is_follower);
}

}  // namespace
}  // namespace tensimo
