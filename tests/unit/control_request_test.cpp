/*
 * Checks accept_control_request() on its own, using an idle source whose state the tests write
 * directly. A test starts from a display that passes the guards, spoils or changes a field where
 * needed, then calls the function with -1 for START/STOP or with a preset's index. The result is
 * read back from source.inbox (pending, busy, press times, refusals) and from the log, which is
 * cleared beforehand so that the counts cover the press under test.
 */
#include <gtest/gtest.h>

#include "control/control_request.hpp"
#include "i18n/translate.hpp"
#include "host_environment.hpp"
#include "source_fixture.hpp"

namespace tensimo {
namespace {

using test::clear_log;
using test::count_logged;

constexpr const char* ignored_line =
    "[tensimo] START/STOP ignored: disabled, busy, stale or unknown output state";
constexpr const char* preset_on_line = "[tensimo] Quick preset ignored: output must be OFF";

class ControlRequests : public SourceFixture {
protected:
    // An idle source that passes every guard: reception and control on, a fresh
    // reading with the output known and off.
    Source& ready_source() {
        Source& source = create_idle_source(R"({"enabled":true,"control_enabled":true,"language":"en"})");
        std::lock_guard lock(source.board.mutex);
        source.board.display.valid = true;
        source.board.display.output_known = true;
        source.board.display.output_on = false;
        source.board.display.sampled_at = steady_now();
        source.board.display.control_session = "session-1";
        return source;
    }

    // Takes the board mutex itself, so a caller must not already hold it.
    static bool pending(Source& source) {
        std::lock_guard lock(source.board.mutex);
        return source.inbox.pending.has_value();
    }
};

TEST_F(ControlRequests, EachGuardRefusesThePress) {
    struct Case {
        const char* name;
        std::function<void(Source&)> spoil;
        const char* reason;  // the one the source names, in English
    };
    // The two timed cases are in nanoseconds: a reading 2'000'000'000 old exceeds the 1.5 s limit,
    // and a press 300'000'000 ago falls inside the 0.5 s spacing.
    const Case cases[] = {
        {"reception off", [](Source& s) { s.board.settings.enabled = false; },
         "Enable reception in source properties"},
        {"follower", [](Source& s) { s.board.settings.follow_source = "x"; },
         "A source sharing another's data controls no supply"},
        {"control not allowed", [](Source& s) { s.board.settings.control_enabled = false; },
         "Allow START/STOP in source properties"},
        {"busy", [](Source& s) { s.inbox.busy = true; }, "The previous command is still running"},
        {"reading not valid", [](Source& s) { s.board.display.valid = false; }, "No valid reading"},
        {"output unknown", [](Source& s) { s.board.display.output_known = false; }, "Output state unknown"},
        {"demo data", [](Source& s) { s.board.display.demo = true; }, "Tensimo shows demo data"},
        {"reading 2 s old", [](Source& s) { s.board.display.sampled_at = steady_now() - 2'000'000'000; },
         "Reading older than 1.5 s"},
        {"pressed 0.3 s ago", [](Source& s) { s.inbox.toggle_pressed_at = steady_now() - 300'000'000; },
         "Pressed again within 0.5 s"},
        {"bridge without a control session",
         [](Source& s) {
             // Both fields change together, because the refusal under test concerns a bridge
             // source whose session is empty.
             s.board.settings.mode = SourceMode::bridge;
             s.board.display.control_session.clear();
         },
         "Tensimo offers no control session"},
    };
    for (const Case& c : cases) {
        // Prepared anew for every case, so that what spoil() changes is the one reason to refuse.
        Source& source = ready_source();
        {
            std::lock_guard lock(source.board.mutex);
            c.spoil(source);
        }
        clear_log();
        accept_control_request(source.board, source.inbox, -1);
        EXPECT_FALSE(pending(source)) << c.name;
        // The log line is the same for every guard; the particular reason is found in
        // inbox.refusals.
        EXPECT_EQ(count_logged(ignored_line), 1) << c.name;
        std::lock_guard lock(source.board.mutex);
        ASSERT_EQ(source.inbox.refusals.size(), 1u) << c.name;
        EXPECT_EQ(translate("en", source.inbox.refusals[0].reason), c.reason) << c.name;
    }
}

TEST_F(ControlRequests, AcceptedPressQueuesOneRequest) {
    Source& source = ready_source();
    // A recognisable value, so that the 7 in the queued request shows the board's generation was
    // copied.
    source.board.settings_generation = 7;
    clear_log();
    accept_control_request(source.board, source.inbox, -1);
    ASSERT_TRUE(pending(source));
    EXPECT_TRUE(source.inbox.busy);
    EXPECT_EQ(count_logged("[tensimo]"), 0);
    {
        std::lock_guard lock(source.board.mutex);
        const ControlRequest& request = *source.inbox.pending;
        EXPECT_EQ(request.preset, -1);
        EXPECT_FALSE(request.output_was_on);
        EXPECT_EQ(request.generation, 7u);
        EXPECT_EQ(request.control_session, "session-1");
        // One time serves both purposes: it starts the key spacing and dates the request.
        EXPECT_EQ(request.requested_at, source.inbox.toggle_pressed_at);
    }
    // A second press right after is refused: one request in flight per source.
    accept_control_request(source.board, source.inbox, 2);
    // Preset 2 has no earlier press, so the key spacing does not apply; the busy flag left by the
    // first request refuses it.
    EXPECT_EQ(count_logged(ignored_line), 1);
}

TEST_F(ControlRequests, PresetNeedsTheOutputOff) {
    Source& source = ready_source();
    {
        std::lock_guard lock(source.board.mutex);
        source.board.display.output_on = true;
    }
    clear_log();
    accept_control_request(source.board, source.inbox, 3);
    EXPECT_FALSE(pending(source));
    EXPECT_EQ(count_logged(preset_on_line), 1);
    EXPECT_EQ(count_logged(ignored_line), 0);
    std::lock_guard lock(source.board.mutex);
    // Index 3 is the preset pressed. Staying at 0 means the refusal starts no spacing for that
    // key.
    EXPECT_EQ(source.inbox.preset_pressed_at[3], 0) << "a refused preset press records no time";
}

TEST_F(ControlRequests, PresetSpacingIsPerKey) {
    Source& source = ready_source();
    accept_control_request(source.board, source.inbox, 0);
    ASSERT_TRUE(pending(source));
    {
        // With the request removed here and busy cleared below, as if it had been carried out, the
        // spacing rule is what could still refuse key 1.
        std::lock_guard lock(source.board.mutex);
        source.inbox.pending.reset();
    }
    source.inbox.busy = false;
    clear_log();
    accept_control_request(source.board, source.inbox, 1);  // another key right away is fine
    EXPECT_TRUE(pending(source));
    EXPECT_EQ(count_logged(ignored_line), 0);
}

}  // namespace
}  // namespace tensimo
