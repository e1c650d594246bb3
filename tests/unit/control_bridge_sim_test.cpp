/*
 * Drives a simulated app through its control socket and checks both the bytes it answers and the
 * output state it reports afterwards. The fixture points XDG_RUNTIME_DIR at a scratch directory
 * and starts the simulator there; ask and ask_silent each open a fresh LocalChannel and write one
 * request line. Answers are compared as one string in which <end> marks the closed channel, so a
 * close that is missing or comes early changes the text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bridge_app_sim.hpp"
#include "devices/app/bridge.hpp"
#include "platform/local_channel.hpp"
#include "waiting.hpp"

namespace tensimo {
namespace {

using test::AppSim;
using test::ScopedEnvironment;
using test::ScratchDir;

const std::string stop_request =
    R"({"protocol":1,"action":"setOutput","requestId":"00112233-4455-6677-8899-aabbccddeeff",)"
    R"("requestedAt":1,"expectedOn":true,"desiredOn":false,"session":"sim-session-1"})";

// Everything the control channel sends until its end; std::nullopt marks the end.
std::vector<std::optional<std::string>> read_answer(LocalChannel& channel) {
    std::vector<std::optional<std::string>> pieces;
    const bool ended = test::wait_until([&] {
        // No value means the channel has ended, zero means nothing has arrived yet, and a positive
        // count is read at once as one piece.
        const auto waiting = channel.bytes_waiting();
        if (!waiting)
            return true;
        if (*waiting > 0) {
            std::string piece(*waiting, '\0');
            // A read may give fewer bytes than announced, or fail; cutting to the returned count
            // keeps the zero padding out of the text.
            piece.resize(channel.read_waiting(piece.data(), piece.size()).value_or(0));
            pieces.push_back(piece);
        }
        return false;
    });
    // If the wait gives up first, no end mark is added, so an answer whose channel stayed open
    // fails the comparison.
    if (ended)
        pieces.push_back(std::nullopt);
    return pieces;
}

std::string joined(const std::vector<std::optional<std::string>>& pieces) {
    std::string text;
    for (const auto& piece : pieces)
        text += piece.value_or("<end>");
    return text;
}

// The simulated app's control socket, as the control request code will use it.
class AppControlChannel : public testing::Test {
protected:
    void SetUp() override {
        sim_ = std::make_unique<AppSim>(dir_.path(), AppSim::Options{{}, {"pause"}, false});
        ASSERT_TRUE(sim_->started()) << sim_->failure();
    }

    std::string ask(const std::string& request) {
        LocalChannel channel;
        if (!channel.connect(bridge_control_pipe_name()))
            return "<not served>";
        EXPECT_TRUE(channel.write_all(request + "\n"));
        return joined(read_answer(channel));
    }

    // Asks an app that takes the request and then keeps the line open without a
    // word: once it has logged the request, nothing arrives for a while.
    std::string ask_silent(const std::string& request) {
        LocalChannel channel;
        if (!channel.connect(bridge_control_pipe_name()))
            return "<not served>";
        // Counted before the write, so the wait below ends only on a new entry, even when earlier
        // cases left some in the log.
        const std::size_t logged = sim_->control_log().size();
        EXPECT_TRUE(channel.write_all(request + "\n"));
        EXPECT_TRUE(test::wait_until([&] { return sim_->control_log().size() > logged; }));
        std::string heard;
        // A byte or an early end fills heard and makes the predicate false. One quiet second gives
        // an empty string, which equals the empty answer in the case table.
        test::holds_throughout(
            [&] {
                const auto waiting = channel.bytes_waiting();
                if (!waiting)
                    heard += "<end>";
                else if (*waiting > 0)
                    heard += "<" + std::to_string(*waiting) + " bytes>";
                return heard.empty();
            },
            std::chrono::seconds(1));
        return heard;
    }

    // Declaration order matters: runtime_dir_ takes its path from dir_, and destruction in reverse
    // ends sim_ while the variable and the directory still exist.
    ScratchDir dir_;
    ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    std::unique_ptr<AppSim> sim_;
};

TEST_F(AppControlChannel, AcceptedRequestChangesWhatTheAppReports) {
    EXPECT_EQ(ask(stop_request), "{\"ok\":true}\n<end>");
    EXPECT_EQ(sim_->control_log(), stop_request + "\n");
    // The output is off now, so the same request no longer matches the app's state.
    EXPECT_EQ(ask(stop_request),
              "{\"ok\":false,\"message\":\"Nieaktualne lub nieprawidłowe żądanie sterowania\"}\n<end>");

    Bus bus;
    open_bridge_pipe(bus);
    ASSERT_EQ(sim_->run("send"), "ok");
    Reading r;
    // The report need not be there at the first poll, so polling goes on until a reading knows the
    // output; r keeps that reading for the check below.
    EXPECT_TRUE(test::wait_until([&] {
        r = poll_bridge(bus);
        return r.output_known;
    }));
    EXPECT_FALSE(r.output_on);
}

TEST_F(AppControlChannel, AnswersAsConfigured) {
    struct Case {
        std::vector<std::string> setup;
        std::string answer;  // empty: the app takes the request and says nothing
    };
    const std::vector<Case> cases = {
        {{"control fail Sterowanie OBS niedostępne"},
         "{\"ok\":false,\"message\":\"Sterowanie OBS niedostępne\"}\n<end>"},
        {{"control fail-nomessage"}, "{\"ok\":false}\n<end>"},
        {{"control silent"}, ""},
        {{"control close"}, "<end>"},
        {{"control ok", "control-split 50"}, "{\"ok\":true}\n<end>"},
        {{"control off"}, "<not served>"},
    };
    // One app serves all the cases in turn, so each setup has to replace the control mode left by
    // the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup.front());
        for (const std::string& command : c.setup)
            ASSERT_EQ(sim_->run(command), "ok");
        EXPECT_EQ(c.answer.empty() ? ask_silent(stop_request) : ask(stop_request), c.answer);
    }
}

}  // namespace
}  // namespace tensimo
