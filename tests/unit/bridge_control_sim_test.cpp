/*
 * Checks the app's control channel with raw requests sent to a running simulator. Each test gets
 * its own directory, named in XDG_RUNTIME_DIR before the simulator starts, so both sides look for
 * the channel in the same place. A request goes out on a fresh connection, and everything that
 * comes back is joined into one string that also shows whether the app closed the connection. The
 * expected strings therefore check the answer and the hang-up together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_app_sim.hpp"
#include "devices/bridge.hpp"
#include "platform/local_channel.hpp"

namespace tensimo {
namespace {

using test::AppSim;
using test::ScopedEnvironment;
using test::ScratchDir;

// Asks to switch off an output that it expects to be on, so it fits the app's state only until it
// has been carried out.
const std::string stop_request =
    R"({"protocol":1,"action":"setOutput","requestId":"00112233-4455-6677-8899-aabbccddeeff",)"
    R"("requestedAt":1,"expectedOn":true,"desiredOn":false,"session":"sim-session-1"})";

// Everything the control channel sends until a line feed, its end or a second of silence;
// std::nullopt marks the end of the stream.
std::vector<std::optional<std::string>> read_answer(LocalChannel& channel) {
    std::vector<std::optional<std::string>> pieces;
    // The limit counts from the call and is not extended by arriving data, so all parts of a split
    // answer must come within this second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        // No value means the stream has ended; zero means it is open with nothing to read yet.
        const auto waiting = channel.bytes_waiting();
        if (!waiting) {
            pieces.push_back(std::nullopt);
            break;
        }
        if (*waiting > 0) {
            std::string piece(*waiting, '\0');
            // Cuts the buffer to the bytes really read; a failed read leaves an empty piece.
            piece.resize(channel.read_waiting(piece.data(), piece.size()).value_or(0));
            pieces.push_back(piece);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pieces;
}

// Where the reads happened to split the answer no longer matters: "{\"ok\":", "true}\n" and the
// end mark become "{\"ok\":true}\n<end>". No pieces at all give an empty string.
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

    // Three outcomes stay distinct: "<not served>" when connecting fails, "<end>" when the app
    // hangs up without a word, and empty text when it keeps silent.
    std::string ask(const std::string& request) {
        LocalChannel channel;
        if (!channel.connect(bridge_control_pipe_name()))
            return "<not served>";
        EXPECT_TRUE(channel.write_all(request + "\n"));
        return joined(read_answer(channel));
    }

    // The order of these members matters. The directory exists before the variable points to it,
    // and destruction runs backwards: the simulator quits first, then the variable is restored,
    // then the directory is removed.
    ScratchDir dir_;
    ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    std::unique_ptr<AppSim> sim_;
};

TEST_F(AppControlChannel, AcceptedRequestChangesWhatTheAppReports) {
    EXPECT_EQ(ask(stop_request), "{\"ok\":true}\n<end>");
    // Read before the second request, so the log must hold exactly one line.
    EXPECT_EQ(sim_->control_log(), stop_request + "\n");
    // The output is off now, so the same request no longer matches the app's state.
    EXPECT_EQ(ask(stop_request),
              "{\"ok\":false,\"message\":\"Nieaktualne lub nieprawidłowe żądanie sterowania\"}\n<end>");

    Bus bus;
    // Connects before "send", so the line finds a reader.
    open_bridge_pipe(bus);
    ASSERT_EQ(sim_->run("send"), "ok");
    Reading r;
    // Polls for up to 500 times 10 ms, about five seconds, because the line may not have arrived
    // at the first poll.
    for (int i = 0; i < 500 && !r.output_known; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r = poll_bridge(bus);
    }
    // Without this check, an output that is merely unknown could pass for one that is off.
    EXPECT_TRUE(r.output_known);
    EXPECT_FALSE(r.output_on);
}

TEST_F(AppControlChannel, AnswersAsConfigured) {
    struct Case {
        std::vector<std::string> setup;
        std::string answer;
    };
    // The cases share one simulator and run in order, so each setup builds on the ones before it.
    // Switching the channel off comes last, as no later request could connect.
    const std::vector<Case> cases = {
        {{"control fail Sterowanie OBS niedostępne"},
         "{\"ok\":false,\"message\":\"Sterowanie OBS niedostępne\"}\n<end>"},
        {{"control fail-nomessage"}, "{\"ok\":false}\n<end>"},
        {{"control silent"}, ""},
        {{"control close"}, "<end>"},
        {{"control ok", "control-split 50"}, "{\"ok\":true}\n<end>"},
        {{"control off"}, "<not served>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup.front());
        // run returns after the simulator has acknowledged the command, so the setup is in force
        // before the request goes out.
        for (const std::string& command : c.setup)
            ASSERT_EQ(sim_->run(command), "ok");
        EXPECT_EQ(ask(stop_request), c.answer);
    }
}

}  // namespace
}  // namespace tensimo
