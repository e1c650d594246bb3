// The host's recording as the sources see it: which sources open a readings file,
// where, and that the file is complete once a source is removed or the module unloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "devices_sim.hpp"
#include "host_environment.hpp"
#include "module/frontend_events.hpp"
#include "module/module.hpp"
#include "source/readings_files.hpp"
#include "source/registry.hpp"
#include "source/vendor_requests.hpp"
#include "source_fixture.hpp"
#include "worker/publish.hpp"

namespace tensimo {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the \r\n line ends on every platform, as the tests compare them. A file that
// does not exist gives an empty string, so a test can poll before the writer has created it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of a readings file whose status holds no comma, split into fields.
std::vector<std::vector<std::string>> rows_of(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(read_file(path));
    std::string line;
    std::getline(lines, line);  // the header
    // The last line is returned even without its line end, so a file still being written can yield
    // a short row. Callers that poll such a file check the number of fields before they index.
    while (std::getline(lines, line)) {
        // Starting with one empty field keeps back() valid and makes n commas give n + 1 fields:
        // "12.000,,ON" becomes "12.000", "" and "ON".
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == ',')
                fields.emplace_back();
            else if (c != '\r')
                fields.back() += c;
        }
        rows.push_back(fields);
    }
    return rows;
}

// Sampled at the moment of the call, so its row is timed by when the test made it. The set-points
// stay unset, which leaves their two columns empty.
Reading reading_now(double volts) {
    Reading r;
    r.valid = true;
    r.voltage = volts;
    r.current = 0.25;
    r.sampled_at = steady_now();
    r.output_known = true;
    r.output_on = true;
    return r;
}

class ReadingsFiles : public SourceFixture {
protected:
    void SetUp() override { fs::create_directories(folder); }
    // The order matters: the writers close their files, then the sources go, and only then is the
    // folder deleted, so nothing is still writing into it.
    void TearDown() override {
        stop_readings_files();
        SourceFixture::TearDown();
        fs::remove_all(folder);
    }

    Source& source_of(obs_source_t* s) { return *static_cast<Source*>(obs_obj_get_data(s)); }

    // The clock in the name gives each test a folder of its own. It has to be declared before
    // video, whose initializer uses it.
    const fs::path folder = fs::temp_directory_path() / ("tensimo-recording-" + std::to_string(steady_now()));
    const std::string video = (folder / "2026-12-14 15-20-01.mkv").string();
};

TEST_F(ReadingsFiles, OnlyEnabledSourcesWithTheOptionOpenAFileNamedAfterVideoAndSource) {
    obs_source_t* saving = create_host_source(R"({"enabled":true,"save_readings":true})", "bench \"A\"/B");
    obs_source_t* off = create_host_source(R"({"enabled":false,"save_readings":true})", "off");
    obs_source_t* plain = create_host_source(R"({"enabled":true})", "plain");
    start_readings_files(video, steady_now());
    EXPECT_TRUE(source_of(saving).recorder.active());
    EXPECT_FALSE(source_of(off).recorder.active());
    EXPECT_FALSE(source_of(plain).recorder.active());
    // Both quotes and the slash each become an underscore, so "A"/B turns into _A__B; the spaces
    // stay.
    const fs::path file = folder / "2026-12-14 15-20-01.bench _A__B.csv";
    // The file may not be there yet when the start returns, so its appearance is waited for.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(file); }));
    // A single entry in the folder shows that the other two sources created nothing, not even an
    // empty file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    pause_readings_files(steady_now());
    // Offered between pause and resume, so this row must be dropped and not kept for later.
    source_of(saving).recorder.offer(reading_now(3.0), "paused");
    resume_readings_files(steady_now());
    source_of(saving).recorder.offer(reading_now(4.0), "running");
    stop_readings_files();
    EXPECT_FALSE(source_of(saving).recorder.active());
    // Read straight after the stop, which must not return before the last row is in the file.
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("paused"), std::string::npos);
    // 4 V at 0.25 A gives 1.0000 W; the two empty fields are the set-points that the reading does
    // not have.
    EXPECT_NE(text.find(",4.000,0.2500,1.0000,,,ON,yes,running\r\n"), std::string::npos) << text;
}

// Names with one file-safe form, and names differing only in letter case (one name
// to Windows and macOS), each get a file of their own.
TEST_F(ReadingsFiles, SourcesWhoseNamesLookAlikeOnDiskWriteFilesOfTheirOwn) {
    // The slash in a/b becomes an underscore and meets the real a_b; Bench and bench differ only
    // in case. In both pairs the source created later gets the -2.
    const struct {
        const char *first, *second, *second_file;
    } cases[] = {
        {"a/b", "a_b", "2026-12-14 15-20-01.a_b-2.csv"},
        {"Bench", "bench", "2026-12-14 15-20-01.bench-2.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        obs_source_t* first = create_host_source(R"({"enabled":true,"save_readings":true})", c.first);
        obs_source_t* second = create_host_source(R"({"enabled":true,"save_readings":true})", c.second);
        start_readings_files(video, steady_now());
        // The status text names the source, so the row itself tells who wrote the file.
        source_of(first).recorder.offer(reading_now(1.0), std::string("from ") + c.first);
        source_of(second).recorder.offer(reading_now(2.0), std::string("from ") + c.second);
        stop_readings_files();
        const auto rows = rows_of(folder / c.second_file);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].back(), std::string("from ") + c.second);
        // Both sources go before the next pair comes, or they would open files in its recording
        // too and take part in the numbering.
        release(first);
        release(second);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

// A recording streamed to an address (the custom FFmpeg output) has no folder to
// save beside; the address itself is not logged, since it may hold a stream key.
TEST_F(ReadingsFiles, ARecordingThatIsNotAFileGetsNoReadingsFileAndOneLogLine) {
    obs_source_t* s = create_host_source(R"({"enabled":true,"save_readings":true})", "streamed");
    start_readings_files(video, steady_now());
    // A file has to be open first, so that the next start is seen to end it and not merely to open
    // none.
    ASSERT_TRUE(source_of(s).recorder.active());
    // Cleared here so that the counts below cover the second start alone.
    test::clear_log();
    start_readings_files("srt://192.0.2.1:9000?passphrase=secret", steady_now());
    EXPECT_FALSE(source_of(s).recorder.active());
    EXPECT_EQ(
        test::count_logged("[tensimo] The recording does not go to a file; no readings files are saved"), 1);
    EXPECT_EQ(test::count_logged("secret"), 0);
    // The address must not be used as a relative path either, which would leave a folder named
    // after its scheme.
    EXPECT_FALSE(fs::exists(fs::path("srt:")));
    stop_readings_files();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // the first one
}

// A stand-in for the recording muxer's signals: it announces a move to the next
// file the way the muxer's file splitting does.
struct StandInRecording {
    // Initialized before the constructor's body runs, so the signal can be declared there, ahead
    // of anyone connecting to it.
    signal_handler_t* signals = signal_handler_create();
    StandInRecording() { signal_handler_add(signals, "void file_changed(string next_file)"); }
    ~StandInRecording() { signal_handler_destroy(signals); }
    // The host's signal handler calls its listeners on this thread before it returns, so when this
    // function ends the move has been dealt with and the tests need no wait.
    void move_to_file(const std::string& next) const {
        calldata_t data;
        calldata_init(&data);
        calldata_set_string(&data, "next_file", next.c_str());
        signal_handler_signal(signals, "file_changed", &data);
        calldata_free(&data);
    }
};

// With automatic file splitting each part of the video gets its own readings file,
// timed from the part's start; the one before is complete when the next begins.
TEST_F(ReadingsFiles, EachPartOfASplitRecordingGetsItsOwnFile) {
    obs_source_t* s = create_host_source(R"({"enabled":true,"save_readings":true})", "split");
    const StandInRecording recording;
    // The recording is said to have begun 5,000,000,000 ns ago, so a row offered now is timed at 5
    // seconds or more. The second part is timed from its own start and must stay below 5, which
    // shows that the clock began anew.
    follow_recording(recording.signals, video, steady_now() - 5'000'000'000);
    source_of(s).recorder.offer(reading_now(1.0), "first part");
    recording.move_to_file((folder / "part 2.mkv").string());
    // Read while the second part is being recorded: the move alone has to complete this file.
    const auto first = rows_of(folder / "2026-12-14 15-20-01.split.csv");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].back(), "first part");
    EXPECT_GE(std::stod(first[0][0]), 5.0);
    source_of(s).recorder.offer(reading_now(2.0), "second part");
    // Comes before the last move, which must then open no file.
    stop_watching_recording();
    // Heard no more once the recording has stopped.
    recording.move_to_file((folder / "part 3.mkv").string());
    stop_readings_files();
    const auto second = rows_of(folder / "part 2.split.csv");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].back(), "second part");
    EXPECT_LT(std::stod(second[0][0]), 5.0);
    EXPECT_FALSE(fs::exists(folder / "part 3.split.csv"));
}

TEST_F(ReadingsFiles, RemovingASourceClosesItsFileWithEveryRowInIt) {
    obs_source_t* s = create_host_source(R"({"enabled":true,"save_readings":true})", "removed");
    start_readings_files(video, steady_now());
    for (int i = 1; i <= 50; ++i)
        source_of(s).recorder.offer(reading_now(i), "r");
    // Kept as an address to look for; the source may be gone right after the release.
    const Source* gone = &source_of(s);
    release(s);
    // The host may finish the destroy on a thread of its own.
    ASSERT_TRUE(test::wait_until([&] {
        ModuleRegistry& r = registry();
        std::lock_guard lock(r.live_sources_mutex);
        // Absence from the live list is not taken as the end: sources_leaving must be back at zero
        // too before the file is expected to be complete. Both are read under one lock, so they
        // belong to the same moment.
        return r.sources_leaving == 0 && std::ranges::find(r.live_sources, gone) == r.live_sources.end();
    }));
    const std::string text = read_file(folder / "2026-12-14 15-20-01.removed.csv");
    // 50 rows and the header make 51 line ends, so a single lost row shows.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
    EXPECT_NE(text.find(",50.000,"), std::string::npos);
}

TEST_F(ReadingsFiles, UnloadClosesEveryFileWithEveryRowInIt) {
    obs_source_t* a = create_host_source(R"({"enabled":true,"save_readings":true})", "first");
    obs_source_t* b = create_host_source(R"({"enabled":true,"save_readings":true})", "second");
    start_readings_files(video, steady_now());
    source_of(a).recorder.offer(reading_now(1.5), "r");
    source_of(b).recorder.offer(reading_now(2.5), "r");
    // No stop comes before this, so the unload itself has to write out and close both files.
    module_unload();
    EXPECT_FALSE(source_of(a).recorder.active());
    EXPECT_FALSE(source_of(b).recorder.active());
    EXPECT_NE(read_file(folder / "2026-12-14 15-20-01.first.csv").find(",1.500,"), std::string::npos);
    EXPECT_NE(read_file(folder / "2026-12-14 15-20-01.second.csv").find(",2.500,"), std::string::npos);
}

TEST_F(ReadingsFiles, TheWorkerWritesEachNewReadingOnceAndAFollowerItsMainsReadings) {
    sim::Simulator supply(test::loaded_supply("KA3005P"));
    obs_source_t* main =
        create_host_source(R"({"enabled":true,"save_readings":true,"model":"KA3005P","interval":50,"com":")" +
                               supply.endpoint() + R"("})",
                           "main");
    // The main has a reading before the follower is created and the recording starts, so both have
    // something to write early on.
    ASSERT_TRUE(test::wait_until([&] { return displayed(source_of(main)).valid; }));
    create_host_source(R"({"enabled":true,"save_readings":true,"interval":50,"follow_source":")" +
                           source_of(main).ids.id + R"("})",
                       "follower");
    start_readings_files(video, steady_now());
    const fs::path main_file = folder / "2026-12-14 15-20-01.main.csv";
    const fs::path follower_file = folder / "2026-12-14 15-20-01.follower.csv";
    // Both files are read while they grow. The follower runs a cycle of its own and may miss some
    // of the main's readings, so fewer rows are asked of it.
    ASSERT_TRUE(test::wait_until(
        [&] { return rows_of(main_file).size() >= 6 && rows_of(follower_file).size() >= 3; }));
    stop_readings_files();

    const auto main_rows = rows_of(main_file);
    std::set<std::string> main_times;
    // Below zero, so that a first row timed at 0 passes the strict comparison. After that each
    // time must be later than the one before, and a repeated reading would have an equal time.
    double last = -1;
    for (const auto& row : main_rows) {
        ASSERT_EQ(row.size(), 10u);
        EXPECT_GT(std::stod(row[0]), last) << "a reading written twice";
        last = std::stod(row[0]);
        // Kept as text, because a follower's row carries the main's sampling time and must match
        // it to the last digit.
        main_times.insert(row[0]);
        EXPECT_EQ(row[2], "12.000");
        EXPECT_EQ(row[3], "1.5000");
        // 12 V times 1.5 A.
        EXPECT_EQ(row[4], "18.0000");
        EXPECT_EQ(row[7], "ON");
        EXPECT_EQ(row[8], "yes");
    }
    // Set-points are read for the file, once the first cycle has them.
    EXPECT_EQ(main_rows.back()[5], "12.000");
    // Only the last row is checked for set-points, as rows written before they were first read
    // have these fields empty.
    EXPECT_EQ(main_rows.back()[6], "2.0000");
    for (const auto& row : rows_of(follower_file)) {
        EXPECT_TRUE(main_times.contains(row[0])) << row[0];
        EXPECT_EQ(row[2], "12.000");
        // A position of 0 means that the status begins with this text; what follows it is left
        // open.
        EXPECT_EQ(row[9].find("Wspólne dane źródła pomiarów"), 0u) << row[9];
    }
}

// A supply that answers its set-voltage query with 1e300: the file keeps its columns
// and leaves that field empty, whatever the reading holds.
TEST_F(ReadingsFiles, ASupplyReportingAnAbsurdSetPointLeavesThatFieldEmpty) {
    sim::SimConfig config = test::loaded_supply("KA3005P");
    config.device.reported_set_voltage = 1e300;
    sim::Simulator supply(config);
    obs_source_t* s =
        create_host_source(R"({"enabled":true,"save_readings":true,"model":"KA3005P","interval":50,"com":")" +
                               supply.endpoint() + R"("})",
                           "absurd");
    // The reading does hold the absurd value, so the empty field below is decided when the row is
    // written and not by a missing answer.
    ASSERT_TRUE(test::wait_until([&] { return displayed(source_of(s)).set_voltage.has_value(); }));
    start_readings_files(video, steady_now());
    const fs::path file = folder / "2026-12-14 15-20-01.absurd.csv";
    // The limit, read along, shows once a cycle has read it.
    ASSERT_TRUE(test::wait_until([&] {
        const auto rows = rows_of(file);
        // The field count is tested before field 6 is read, since the last row may be only half
        // written at this moment.
        return rows.size() >= 3 && rows.back().size() == 10 && rows.back()[6] == "2.0000";
    }));
    stop_readings_files();
    for (const auto& row : rows_of(file)) {
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[2], "12.000");
        EXPECT_EQ(row[5], "");
        // Empty is accepted for rows written before a cycle has read the limit.
        EXPECT_TRUE(row[6] == "" || row[6] == "2.0000") << row[6];
    }
    // Allows 200 bytes a row and 200 for the header, so 10 rows may take up to 2,200. Written out
    // in full, 1e300 has 301 digits and would break the limit in any row.
    EXPECT_LT(read_file(file).size(), 200u * rows_of(file).size() + 200);
}

// The vendor requests answer from what the source shows, and a follower with its main's model.
TEST_F(ReadingsFiles, VendorRequestsDescribeTheReadingOnShow) {
    obs_source_t* main_host =
        create_host_source(R"({"enabled":true,"model":"KA3010P","language":"en"})", "vendor main");
    Source& main = source_of(main_host);
    // Stopped so that the worker does not replace the reading published by hand; the board can
    // then be read below without its lock.
    main.shutdown();
    Reading shown = reading_now(12.0);
    shown.current = 0.5;
    shown.set_voltage = 12.0;
    publish(main.board, *main.view, shown, History{});
    create_host_source(R"({"enabled":true,"follow_source":")" + main.ids.id + R"("})", "vendor follower");

    obs_data_t* request = obs_data_create_from_json(R"({"inputName":"vendor main"})");
    obs_data_t* response = obs_data_create();
    answer_get_reading(request, response);
    EXPECT_EQ(std::string(obs_data_get_string(response, "model")), "KA3010P");
    EXPECT_DOUBLE_EQ(obs_data_get_double(response, "voltage"), 12.0);
    // 12 V times 0.5 A: the reading carries no power, so the answer has to work it out.
    EXPECT_DOUBLE_EQ(obs_data_get_double(response, "power"), 6.0);
    EXPECT_DOUBLE_EQ(obs_data_get_double(response, "setVoltage"), 12.0);
    // A missing number reads as 0, so absence has to be asked for by itself. The reading has a set
    // voltage but no current limit.
    EXPECT_FALSE(obs_data_has_user_value(response, "currentLimit"));
    EXPECT_EQ(std::string(obs_data_get_string(response, "output")), "ON");
    EXPECT_TRUE(obs_data_get_bool(response, "fresh"));
    EXPECT_FALSE(obs_data_get_bool(response, "follower"));
    EXPECT_EQ(std::string(obs_data_get_string(response, "status")), status_text(main.board.settings, shown));
    obs_data_release(response);
    obs_data_release(request);

    request = obs_data_create_from_json(R"({"inputName":"vendor follower"})");
    response = obs_data_create();
    // Asked without waiting for the follower's first cycle. Its own settings name no model, so the
    // one expected here is the main's.
    answer_get_reading(request, response);
    EXPECT_TRUE(obs_data_get_bool(response, "follower"));
    EXPECT_EQ(std::string(obs_data_get_string(response, "model")), "KA3010P");
    obs_data_release(response);
    obs_data_release(request);

    request = obs_data_create_from_json(R"({"inputName":"nobody"})");
    response = obs_data_create();
    answer_get_reading(request, response);
    // The error repeats the name that was asked for, and no reading fields come with it.
    EXPECT_NE(std::string(obs_data_get_string(response, "error")).find("nobody"), std::string::npos);
    EXPECT_FALSE(obs_data_has_user_value(response, "voltage"));
    obs_data_release(response);
    obs_data_release(request);

    response = obs_data_create();
    // Called with no request at all, which the list has to accept.
    answer_list_sources(nullptr, response);
    obs_data_array_t* sources = obs_data_get_array(response, "sources");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < obs_data_array_count(sources); ++i) {
        obs_data_t* item = obs_data_array_item(sources, i);
        // Sources of earlier tests may still be on their way out.
        if (std::string(obs_data_get_string(item, "inputName")).starts_with("vendor "))
            names.emplace_back(obs_data_get_string(item, "inputName"));
        // The array hands out a new reference for each item, so each one is released, as is the
        // array afterwards.
        obs_data_release(item);
    }
    obs_data_array_release(sources);
    obs_data_release(response);
    // Compared as an ordered list: the sources must come in the order in which they were created.
    EXPECT_EQ(names, (std::vector<std::string>{"vendor main", "vendor follower"}));
}

}  // namespace
}  // namespace tensimo
