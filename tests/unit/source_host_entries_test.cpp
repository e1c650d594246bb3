// Every call the host makes into the module, made to fail the ways it can (memory
// running out, a thread that cannot start): no exception reaches the host, each
// failure is logged once with the entry's name, and the source carries on.
#include <gtest/gtest.h>

#include <obs-frontend-api.h>
#include <obs.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <system_error>

#include "host_environment.hpp"
#include "module/frontend_events.hpp"
#include "module/module.hpp"
#include "source/readings_files.hpp"
#include "source/vendor_requests.hpp"
#include "source_fixture.hpp"
#include "worker/host_entry.hpp"
#include "worker/readings_recorder.hpp"

namespace tensimo {
namespace {

namespace fs = std::filesystem;

// The entry the probe fails, and how; the host calls some entries on threads of its own.
std::atomic<const char*> failing_entry = nullptr;
std::atomic<bool> fail_with_system_error = false;

void fail_chosen_entry(const char* entry) {
    const char* failing = failing_entry.load();
    if (!failing || std::strcmp(failing, entry) != 0)
        return;
    if (fail_with_system_error)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    throw std::bad_alloc();
}

class HostEntries : public SourceFixture {
protected:
    void SetUp() override { host_entry_probe = fail_chosen_entry; }
    void TearDown() override {
        host_entry_probe = nullptr;
        ReadingsRecorder::thread_probe = nullptr;
        failing_entry = nullptr;
        stop_readings_files();
        // An update asks the host's UI thread to write the source's own id into its
        // settings; that is done before the host lets the source and its settings go.
        test::on_ui_thread([] {});
        SourceFixture::TearDown();
    }

    static Source& source_of(obs_source_t* s) { return *static_cast<Source*>(obs_obj_get_data(s)); }

    static int interval_of(Source& source) {
        std::lock_guard lock(source.board.mutex);
        return source.board.settings.interval;
    }

    const obs_source_info info = source_type_info();
};

TEST_F(HostEntries, AFailingCallbackIsLoggedOnceAndTheSourceCarriesOn) {
    obs_source_t* host = create_host_source(R"({"enabled":true,"interval":100})", "entries");
    Source& source = source_of(host);
    obs_data_t* settings = obs_data_create_from_json(R"({"enabled":true,"interval":700})");
    obs_data_t* request = obs_data_create_from_json(R"({"inputName":"entries"})");
    obs_data_t* response = obs_data_create();
    obs_hotkey_enable_callback_rerouting(true);
    const struct {
        const char* entry;
        std::function<void()> call;
    } cases[] = {
        {"update", [&] { info.update(&source, settings); }},
        {"save", [&] { info.save(&source, settings); }},
        {"show", [&] { info.show(&source); }},
        {"hide", [&] { info.hide(&source); }},
        {"defaults",
         [&] {
             obs_data_t* own = obs_data_create();
             info.get_defaults(own);
             obs_data_release(own);
         }},
        {"properties",
         [&] {
             obs_properties_t* sheet = info.get_properties(&source);
             EXPECT_NE(sheet, nullptr) << "the host gets an empty sheet";
             obs_properties_destroy(sheet);
         }},
        {"hotkey", [&] { obs_hotkey_trigger_routed_callback(source.hotkeys.toggle, true); }},
        {"hotkey", [&] { obs_hotkey_trigger_routed_callback(source.hotkeys.presets[2], true); }},
        {"GetReading", [&] { get_reading_request(request, response, nullptr); }},
        {"ListSources", [&] { list_sources_request(request, response, nullptr); }},
        {"frontend event", [&] { on_frontend_event(OBS_FRONTEND_EVENT_RECORDING_STOPPED, nullptr); }},
        {"create",
         [&] {
             // Settings of its own: the host installs the type's defaults into them.
             obs_data_t* own = obs_data_create();
             obs_source_t* never = obs_source_create("tensimo_native", "never", own, nullptr);
             obs_data_release(own);
             EXPECT_EQ(obs_obj_get_data(never), nullptr);
             obs_source_release(never);
         }},
    };
    for (const bool system_error : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.entry) + (system_error ? " system_error" : " bad_alloc"));
            failing_entry = c.entry;
            fail_with_system_error = system_error;
            test::clear_log();
            EXPECT_NO_THROW(c.call());
            EXPECT_EQ(test::count_logged(std::string("[tensimo] ") + c.entry + " failed: "), 1);
            failing_entry = nullptr;
        }
    }
    obs_hotkey_enable_callback_rerouting(false);
    // Nothing of a failed update was applied; the next one is.
    EXPECT_EQ(interval_of(source), 100);
    EXPECT_EQ(obs_data_get_int(response, "voltage"), 0);
    info.update(&source, settings);
    EXPECT_EQ(interval_of(source), 700);
    obs_data_release(response);
    obs_data_release(request);
    obs_data_release(settings);
}

// The recording's start creates a writer thread per source; one that cannot be
// started costs that source its file and nothing else.
TEST_F(HostEntries, AWriterThreadThatCannotStartCostsOnlyItsOwnFile) {
    const fs::path folder = fs::temp_directory_path() / ("tensimo-entries-" + std::to_string(steady_now()));
    fs::create_directories(folder);
    obs_source_t* first =
        create_host_source(R"({"enabled":true,"save_readings":true,"language":"en"})", "first");
    obs_source_t* second =
        create_host_source(R"({"enabled":true,"save_readings":true,"language":"en"})", "second");
    static int starts = 0;
    starts = 0;
    ReadingsRecorder::thread_probe = [] {
        if (starts++ == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    test::clear_log();
    const std::string video = (folder / "rec.mkv").string();
    EXPECT_NO_THROW(start_readings_files(video, steady_now()));
    EXPECT_EQ(test::count_logged("[tensimo] Cannot save the readings of first: "), 1);
    EXPECT_FALSE(source_of(first).recorder.active());
    EXPECT_TRUE(source_of(second).recorder.active());
    // The next recording gets both files.
    stop_readings_files();
    start_readings_files((folder / "next.mkv").string(), steady_now());
    EXPECT_TRUE(source_of(first).recorder.active());
    stop_readings_files();
    EXPECT_TRUE(fs::exists(folder / "next.first.csv"));
    EXPECT_TRUE(fs::exists(folder / "rec.second.csv"));
    EXPECT_FALSE(fs::exists(folder / "rec.first.csv"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tensimo
