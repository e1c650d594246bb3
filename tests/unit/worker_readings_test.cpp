// The readings file of a recording: its CSV form, its name, and the recorder that
// writes it off the worker's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host_environment.hpp"
#include "platform/clock.hpp"
#include "waiting.hpp"
#include "worker/readings_csv.hpp"
#include "worker/readings_recorder.hpp"

namespace tensimo {
namespace {

namespace fs = std::filesystem;
using test::wait_until;

// In nanoseconds, the unit of sampled_at.
constexpr Nanos second = 1'000'000'000;

// Binary mode keeps the line ends as written. A file that does not exist yet reads as empty text,
// which lets the tests poll it before the writer has created it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fields of RFC 4180 lines (quoted fields may hold commas, quotes and line breaks).
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    // There is at least one row with one field from the start, so characters can be appended
    // without asking whether a field is open.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote has to be tried before the closing one: inside quotes, "" stands
            // for one quote and the field goes on. For example, a,"b""c" gives a and b"c.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                rows.back().back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                rows.back().back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A comma opens the next field at once, so a line ending in a comma has an empty last
            // field.
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only the pair of CR and LF outside quotes ends a row; either one alone is kept as
            // text.
            ++i;
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // The line end after the last row has opened one more, which is dropped. Empty text gives no
    // rows for the same reason.
    if (rows.back() == std::vector<std::string>(1))
        rows.pop_back();
    return rows;
}

// Makes a folder named after the steady clock and removes it with its contents at the end of the
// scope, also when a test stops early.
class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("tensimo-readings-" + std::to_string(steady_now()))) {
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Valid with the output on; the status is not part of it and is passed to offer separately.
Reading reading_at(Nanos at, double volts, double amps) {
    Reading r;
    r.valid = true;
    r.voltage = volts;
    r.current = amps;
    r.sampled_at = at;
    r.output_known = true;
    r.output_on = true;
    return r;
}

// Commas, quotes and line breaks force the quotes, and a quote inside is doubled. The middle dot
// is not ASCII but needs none.
TEST(ReadingsCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"KA3005P · OUTPUT ON", "KA3005P · OUTPUT ON"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(ReadingsCsv, RowHasEveryColumnWithADecimalDotWhateverTheLocale) {
    // A locale with a decimal comma, where the machine has one.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null for a locale that is not installed, and then the second one is tried.
    // The earlier name was copied into a string because later calls may overwrite the text it
    // pointed to.
    const bool comma_locale =
        std::setlocale(LC_NUMERIC, "pl_PL.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    ReadingRow row;
    // 62.3456 s, chosen so that writing three decimals has to round up to 62.346.
    row.recording_time = 62 * second + 345'600'000;
    row.wall_ms = 1'800'000'000'123;
    row.voltage = 12.5;
    row.current = 1.25;
    row.set_voltage = 12.5;
    row.fresh = true;
    row.output_known = true;
    row.output_on = false;
    row.status = "KA3005P, \"bench\" · STOP";
    // The row is formatted under the foreign locale, which is put back before the first check that
    // could leave the test.
    const auto fields = parse_csv(csv_row(row));
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!comma_locale)
        std::cout << "no decimal-comma locale here; checked in the C locale\n";

    ASSERT_EQ(fields.size(), 1u);
    const std::vector<std::string>& f = fields[0];
    // A decimal comma would split the unquoted numbers and give more than ten fields.
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], "62.346");
    EXPECT_EQ(f[1], local_iso8601(row.wall_ms));
    EXPECT_EQ(f[2], "12.500");
    EXPECT_EQ(f[3], "1.2500");
    // Power is voltage times current, 12.5 x 1.25 = 15.625, with four decimals.
    EXPECT_EQ(f[4], "15.6250");
    EXPECT_EQ(f[5], "12.500");
    EXPECT_EQ(f[6], "");  // a limit not read is left empty
    EXPECT_EQ(f[7], "OFF");
    EXPECT_EQ(f[8], "yes");
    EXPECT_EQ(f[9], row.status);
    // The header must have as many columns as the rows.
    EXPECT_EQ(parse_csv(csv_header())[0].size(), 10u);
    EXPECT_TRUE(csv_row(row).ends_with("\r\n"));
}

// Values no supply produces, as a faulty device or app can still send them: each
// such field is left empty, the row keeps its ten columns, and every number that is
// written reads back as the value it stands for.
TEST(ReadingsCsv, NumbersBeyondAnyMeasurementLeaveTheirFieldEmpty) {
    // Each number is judged by itself, so power can be empty beside two written factors: 2e6 V and
    // 1e6 A are written, their product 2e12 is not. Minus infinity times 0 is NaN and stays empty
    // too. A value that rounds to zero, or is minus zero, loses its sign.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double huge = std::numeric_limits<double>::max();
    const struct {
        double voltage, current;
        std::optional<double> set_voltage;
        const char *v, *a, *w, *sv;
    } cases[] = {
        {1e300, 0.5, 1e300, "", "0.5000", "", ""},
        {1e60, 1e60, 5.0, "", "", "", "5.000"},
        {1e200, 1e200, std::nullopt, "", "", "", ""},  // the product overflows
        {2e6, 1e6, 12.0, "2000000.000", "1000000.0000", "", "12.000"},
        {huge, -huge, -huge, "", "", "", ""},
        {nan, 1.0, inf, "", "1.0000", "", ""},
        {-inf, 0.0, -0.0, "", "0.0000", "", "0.000"},
        {-0.00001, 2.0, 3.0, "0.000", "2.0000", "0.0000", "3.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voltage);
        ReadingRow row;
        row.voltage = c.voltage;
        row.current = c.current;
        row.set_voltage = c.set_voltage;
        row.status = "s";
        const std::string line = csv_row(row);
        const auto fields = parse_csv(line);
        ASSERT_EQ(fields.size(), 1u) << line;
        ASSERT_EQ(fields[0].size(), 10u) << line;
        EXPECT_EQ(fields[0][2], c.v);
        EXPECT_EQ(fields[0][3], c.a);
        EXPECT_EQ(fields[0][4], c.w);
        EXPECT_EQ(fields[0][5], c.sv);
        EXPECT_EQ(fields[0][9], "s");
        // 1e300 alone would take 301 digits in fixed notation, so a short line shows that no such
        // number, nor the memory behind a buffer too small for it, got in.
        EXPECT_LT(line.size(), 200u) << "bytes that were never formatted";
    }
}

TEST(ReadingsCsv, WallClockIsIso8601WithTheZonesOffset) {
    const char* previous = std::getenv("TZ");
    // Copied, since setenv below may invalidate the pointer from getenv.
    const std::string saved = previous ? previous : "";
    const struct {
        const char* zone;
        std::int64_t unix_ms;
        const char* text;
    } cases[] = {
        {"UTC0", 1'800'000'000'123, "2027-01-15T08:00:00.123+00:00"},
        {"<+0130>-1:30", 1'800'000'000'123, "2027-01-15T09:30:00.123+01:30"},
        {"<-05>5", 1'800'000'000'005, "2027-01-15T03:00:00.005-05:00"},
        {"UTC0", -1, "1969-12-31T23:59:59.999+00:00"},
    };
    for (const auto& c : cases) {
        // In TZ the sign is reversed: -1:30 lies east of Greenwich and gives the offset +01:30.
        // The change takes hold with tzset.
        setenv("TZ", c.zone, 1);
        tzset();
        // The case of -1 ms needs rounding down: it is second -1 with 999 ms, not second 0 with -1
        // ms.
        EXPECT_EQ(local_iso8601(c.unix_ms), c.text) << c.zone;
    }
    // A variable that was not set is removed again, as an empty TZ would not mean the same.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Only the last extension of the file name is replaced: a dot in a folder's name does not count,
// nor does the leading dot of ".mkv". In the source's name separators, quotes, colons and tabs
// become underscores, and dots and spaces at either end are dropped. If nothing remains, "source"
// is used.
TEST(ReadingsCsv, FileNameIsTheVideosWithTheSourcesNameMadeSafe) {
    const struct {
        const char* video;
        const char* source;
        const char* path;
    } cases[] = {
        {"/home/u/Videos/2026-12-14 15-20-01.mkv", "KA3005P",
         "/home/u/Videos/2026-12-14 15-20-01.KA3005P.csv"},
        {"/v/rec.mp4", "bench/\"A\"\\B:1", "/v/rec.bench__A__B_1.csv"},
        {"/v/rec.mp4", "..", "/v/rec.source.csv"},
        {"/v/rec.mp4", "", "/v/rec.source.csv"},
        {"/v/rec.mp4", ".hidden. ", "/v/rec.hidden.csv"},
        {"/v/rec", "Zasilacz ąę", "/v/rec.Zasilacz ąę.csv"},
        {"/v.d/rec.x.mkv", "a\tb", "/v.d/rec.x.a_b.csv"},
        {"/v.d/rec", "s", "/v.d/rec.s.csv"},
        {"/v.d/.mkv", "s", "/v.d/.mkv.s.csv"},
        {"/Wideo ąę/nagranie żółć.mkv", "Zasilacz", "/Wideo ąę/nagranie żółć.Zasilacz.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readings_path(c.video, c.source), c.path) << c.source;
    // Cut short at a character boundary.
    std::string long_name;
    // This letter takes two bytes in UTF-8, so the name is 200 bytes long and an odd length after
    // the cut would mean half a letter.
    for (int i = 0; i < 100; ++i)
        long_name += "ż";
    const std::string safe = file_safe_name(long_name);
    EXPECT_LE(safe.size(), 120u);
    EXPECT_EQ(safe.size() % 2, 0u);
}

class Recorder : public testing::Test {
protected:
    // The probe is static and outlives the test's recorder, so it is cleared here even when an
    // assertion ended the test early.
    void TearDown() override { ReadingsRecorder::write_probe = nullptr; }

    std::vector<std::vector<std::string>> rows_of(const fs::path& path) { return parse_csv(read_file(path)); }

    // The folder has to be declared before the file, whose path is built from it.
    TempFolder folder;
    fs::path file = folder.path() / "rec.src.csv";
};

TEST_F(Recorder, OneRowPerNewValidReadingAndEachRowOnDiskWhileTheFileIsOpen) {
    ReadingsRecorder recorder;
    // Samples are placed relative to this time, which becomes zero on the recording's clock.
    const Nanos start = steady_now();
    recorder.start(file.string(), start, "en");
    ASSERT_TRUE(recorder.active());
    const Reading first = reading_at(start + second / 2, 5.0, 0.5);
    recorder.offer(first, "s");
    recorder.offer(first, "s");                            // the same sample again
    recorder.offer(reading_at(start - 1, 4.0, 0.4), "s");  // sampled before the start
    Reading invalid = reading_at(start + second, 6.0, 0.6);
    invalid.valid = false;
    recorder.offer(invalid, "s");
    // Flushed without waiting for the stop: a crash loses at most the last second.
    ASSERT_TRUE(wait_until([&] { return rows_of(file).size() == 2; }));
    // Has the time of the invalid reading above and is still written, so a rejected reading must
    // not count as the last one seen.
    recorder.offer(reading_at(start + second, 6.0, 0.6), "s");
    // The file is read right after this without waiting, so stop must return only when the queued
    // rows are written.
    recorder.stop();
    EXPECT_FALSE(recorder.active());
    const auto rows = rows_of(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0], "0.500");
    EXPECT_EQ(rows[1][2], "5.000");
    EXPECT_EQ(rows[2][0], "1.000");
    EXPECT_EQ(rows[2][2], "6.000");
    recorder.stop();  // again: harmless
}

TEST_F(Recorder, PausedTimeIsLeftOutOfTheRecordingClockAndShowsInTheWallClock) {
    ReadingsRecorder recorder;
    // Started 20 s back, so all the samples of this test lie in the past.
    const Nanos start = steady_now() - 20 * second;
    recorder.start(file.string(), start, "en");
    recorder.offer(reading_at(start + 1 * second, 5.0, 0.5), "s");
    recorder.pause(start + 2 * second);
    recorder.offer(reading_at(start + 3 * second, 5.1, 0.5), "while paused");
    recorder.resume(start + 5 * second);
    // Offered after the resume but sampled at 4 s, inside the pause from 2 s to 5 s. The sample's
    // time decides, not the moment it is offered.
    recorder.offer(reading_at(start + 4 * second, 5.2, 0.5), "sampled while paused, seen late");
    recorder.offer(reading_at(start + 5 * second + second / 2, 5.3, 0.5), "s");
    recorder.stop();
    const auto rows = rows_of(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0], "1.000");
    // Sampled 5.5 s after the start, less 3 s of pause, is 2.5 s.
    EXPECT_EQ(rows[2][0], "2.500");
    EXPECT_EQ(rows[2][2], "5.300");
    EXPECT_EQ(rows[1][8], "no");  // twenty seconds old when offered
    // The wall clock moves 4.5 s between the rows while the recording's clock moves 1.5 s.
    const auto millis = [](const std::string& wall) {
        // Seconds and milliseconds at their fixed places in the ISO text; minutes are left out.
        return std::stoi(wall.substr(17, 2)) * 1000 + std::stoi(wall.substr(20, 3));
    };
    // Adding a minute before the remainder keeps a step across the full minute positive: from
    // 58.000 to 02.500 is -55,500 ms, which becomes 4,500.
    EXPECT_NEAR((millis(rows[2][1]) - millis(rows[1][1]) + 60'000) % 60'000, 4500, 5);
}

TEST_F(Recorder, ASlowDiskDropsReadingsCountsThemLogsOnceAndSaysSoInTheLastRow) {
    // Static, so the probe can use them without a capture, and atomic, because the probe runs on
    // the writer's thread while the test sets and reads them.
    static std::atomic<bool> writing{false};
    static std::atomic<bool> released{false};
    writing = false;
    released = false;
    ReadingsRecorder::write_probe = [] {
        writing = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    test::clear_log();
    // Room for four waiting rows, besides the one the writer has already taken.
    ReadingsRecorder recorder(4);
    const Nanos start = steady_now();
    recorder.start(file.string(), start, "en");
    recorder.offer(reading_at(start + 1, 1.0, 0.1), "s");
    ASSERT_TRUE(wait_until([&] { return writing.load(); }));  // the writer holds one row, stuck
    // Ten readings meet four free places: 2 to 5 wait in the queue and 6 to 11 are dropped.
    for (int i = 2; i <= 11; ++i)
        recorder.offer(reading_at(start + i, i, 0.1), "s");
    // Has to come before stop, which waits for the writer and would otherwise never return.
    released = true;
    recorder.stop();
    const auto rows = rows_of(file);
    // The header, the row the writer held, the four queued ones and the closing note.
    ASSERT_EQ(rows.size(), 1u + 1 + 4 + 1);
    // The last row of data is reading 5, so a full queue turns away new readings and keeps the
    // older ones.
    EXPECT_EQ(rows[5][2], "5.000");
    EXPECT_EQ(rows.back(),
              (std::vector<std::string>{"", "", "", "", "", "", "", "", "", "Dropped readings: 6"}));
    EXPECT_EQ(test::count_logged("cannot keep up"), 1);
    EXPECT_EQ(test::count_logged(file.string()), 1);

    // A new recording starts counting anew.
    released = false;
    // The writer must be seen stuck again, otherwise it might take rows from the queue and the
    // number dropped would vary.
    writing = false;
    const fs::path next = folder.path() / "next.csv";
    recorder.start(next.string(), start, "uk");
    recorder.offer(reading_at(start + 1, 1.0, 0.1), "s");
    ASSERT_TRUE(wait_until([&] { return writing.load(); }));
    // Five readings for four places, so one is dropped, not the earlier six plus one.
    for (int i = 2; i <= 6; ++i)
        recorder.offer(reading_at(start + i, i, 0.1), "s");
    released = true;
    recorder.stop();
    // The file speaks the source's language, as its status column does.
    EXPECT_EQ(rows_of(next).back().back(), "Пропущені показники: 1");
    EXPECT_EQ(test::count_logged("[tensimo] Файл показників " + next.string() + " не встигає за показниками"),
              1);
}

// Whatever already has the file's name stays as it is, a planted link and what it
// points to included; the readings go to the next free numbered name.
TEST_F(Recorder, ANameAlreadyTakenIsLeftAloneAndTheNextNumberedNameIsUsed) {
    const fs::path outside = folder.path() / "elsewhere.txt";
    // Hides the time constant of the same name within this test.
    const fs::path second = folder.path() / "rec.src-2.csv";
    const fs::path third = folder.path() / "rec.src-3.csv";
    const struct {
        const char* what;
        std::function<void()> plant;
        fs::path written;
    } cases[] = {
        {"a file", [&] { std::ofstream(file) << "kept"; }, second},
        {"a link to a file", [&] { fs::create_symlink(outside, file); }, second},
        {"a dangling link", [&] { fs::create_symlink(folder.path() / "nothing", file); }, second},
        {"a folder", [&] { fs::create_directory(file); }, second},
        {"a file and the -2 name",
         [&] {
             std::ofstream(file) << "kept";
             std::ofstream(second) << "kept";
         },
         third},
    };
    // The cases share the folder, so leftovers of the one before are removed first. remove_all on
    // a link removes the link, not its target.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& p : {file, second, third, outside})
            fs::remove_all(p);
        std::ofstream(outside) << "kept";
        c.plant();
        test::clear_log();
        ReadingsRecorder recorder;
        const Nanos start = steady_now();
        recorder.start(file.string(), start, "en");
        recorder.offer(reading_at(start + 1, 3.0, 0.3), "s");
        recorder.stop();
        // Had the recorder written through the link, this text would be gone.
        EXPECT_EQ(read_file(outside), "kept");
        // symlink_status looks at the link itself, so only the cases with a real file at this name
        // go on to compare its text.
        if (fs::is_regular_file(fs::symlink_status(file))) {
            EXPECT_EQ(read_file(file), "kept");
        }
        if (c.written == third) {
            EXPECT_EQ(read_file(second), "kept");
        }
        const auto rows = rows_of(c.written);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1][2], "3.000");
        // The log names the file really used, as it differs from the one asked for.
        EXPECT_EQ(test::count_logged("saving to " + c.written.string()), 1);
    }
}

TEST_F(Recorder, AFileThatCannotBeCreatedIsLoggedWithPathAndReasonAndNothingElseFails) {
    test::clear_log();
    ReadingsRecorder recorder;
    // The parent folder does not exist, so creating the file must fail.
    const fs::path missing = folder.path() / "no such folder" / "rec.src.csv";
    const Nanos start = steady_now();
    recorder.start(missing.string(), start, "en");
    recorder.offer(reading_at(start + 1, 1.0, 0.1), "s");
    // The failure comes from the writer's thread and is therefore awaited. start itself reports
    // nothing to the caller.
    ASSERT_TRUE(wait_until([&] { return test::count_logged("Cannot create readings file") == 1; }));
    EXPECT_EQ(test::count_logged(missing.string() + ": No such file or directory"), 1);
    // Offering to a recording whose file failed is allowed and has no effect.
    recorder.offer(reading_at(start + 2, 1.0, 0.1), "s");
    recorder.stop();
    EXPECT_FALSE(fs::exists(missing));
    // The recorder still serves the next recording.
    recorder.start(file.string(), start, "en");
    recorder.offer(reading_at(start + 3, 2.0, 0.2), "s");
    recorder.stop();
    // The header and one row: readings offered to the failed recording do not turn up in the next
    // file.
    EXPECT_EQ(rows_of(file).size(), 2u);
}

}  // namespace
}  // namespace tensimo
