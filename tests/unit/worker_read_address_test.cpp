#include <gtest/gtest.h>

#include <future>

#include "devices_sim.hpp"
#include "host_environment.hpp"
#include "source_fixture.hpp"
#include "worker/publish.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;

constexpr const char* read_answer = "Odczytano IP 10.20.30.40:18191 — otwórz ponownie właściwości źródła";

class ReadAddress : public SourceFixture {
protected:
    void SetUp() override {
        sim::SimConfig config = test::loaded_supply("KWR102");
        config.device.network_ip = "10.20.30.40";
        config.device.network_port = "18191";
        simulator_ = std::make_unique<sim::Simulator>(config);
    }

    obs_source_t* create_kwr102(bool reception) {
        return create_host_source(std::string(R"({"enabled":)") + (reception ? "true" : "false") +
                                  R"(,"model":"KWR102","transport":"serial","com":")" +
                                  simulator_->endpoint() +
                                  R"(","interval":50,"show_status":true,"language":"pl"})");
    }

    static std::string status_line(Source& source) {
        std::lock_guard lock(source.board.mutex);
        return status_text(source.board.settings, source.board.display);
    }

    static std::string ip_in(obs_source_t* s) {
        obs_data_t* settings = obs_source_get_settings(s);
        std::string ip = obs_data_get_string(settings, "ip");
        obs_data_release(settings);
        return ip;
    }

    // Read where the module writes it, as the properties dialog would.
    static std::string ip_setting(obs_source_t* s) {
        std::string ip;
        test::on_ui_thread([&] { ip = ip_in(s); });
        return ip;
    }

    std::unique_ptr<sim::Simulator> simulator_;
};

// The answer to the button is what the status line says while it is held, with
// reception on (fresh readings all along) as with reception off; then the
// normal status returns.
TEST_F(ReadAddress, StatusLineShowsTheAnswerWhileItIsHeld) {
    for (const bool reception : {true, false}) {
        SCOPED_TRACE(reception ? "reception on" : "reception off");
        obs_source_t* host = create_kwr102(reception);
        Source& source = *static_cast<Source*>(obs_obj_get_data(host));
        if (reception) {
            ASSERT_TRUE(test::wait_until([&] { return displayed(source).valid; })) << status_line(source);
        }

        source.request_read_ip();
        EXPECT_TRUE(test::wait_until([&] { return status_line(source) == read_answer; }))
            << status_line(source);
        if (reception) {
            // Readings go on during the hold; the line keeps the answer.
            const Nanos answered = displayed(source).sampled_at;
            ASSERT_TRUE(test::wait_until([&] { return displayed(source).sampled_at > answered; }));
            EXPECT_TRUE(displayed(source).valid);
            EXPECT_EQ(status_line(source), read_answer);
            EXPECT_TRUE(test::wait_until([&] { return status_line(source).starts_with("KWR102 · "); }))
                << "the normal status returns after the hold: " << status_line(source);
        }
        test::on_ui_thread([] {});  // the address written before the host lets the source go
        release(host);
    }
}

// The address goes into the host's settings object on the host's UI thread, where
// the properties dialog edits it, never from the worker.
TEST_F(ReadAddress, AddressIsWrittenOnTheHostsUiThread) {
    obs_source_t* host = create_kwr102(false);
    Source& source = *static_cast<Source*>(obs_obj_get_data(host));
    const std::string before = ip_setting(host);
    ASSERT_NE(before, "10.20.30.40");

    // The UI thread is busy (a dialog open, say) until the test lets it go.
    std::promise<void> let_go;
    std::shared_future<void> busy = let_go.get_future().share();
    obs_queue_task(
        OBS_TASK_UI, [](void* wait) { static_cast<std::shared_future<void>*>(wait)->wait(); }, &busy, false);
    source.request_read_ip();
    ASSERT_TRUE(test::wait_until([&] { return status_line(source) == read_answer; })) << status_line(source);
    // Nothing else may write while the UI thread is held up, so it is read here.
    EXPECT_EQ(ip_in(host), before) << "written while the UI thread was busy";

    let_go.set_value();
    ASSERT_TRUE(test::wait_until([&] { return ip_setting(host) == "10.20.30.40"; }));
    long long port = 0;
    test::on_ui_thread([&] {
        obs_data_t* settings = obs_source_get_settings(host);
        port = obs_data_get_int(settings, "port");
        obs_data_release(settings);
    });
    EXPECT_EQ(port, 18191);
}

}  // namespace
}  // namespace tensimo
