#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "types/time.hpp"

namespace tensimo {

// One reading as a line of a readings file; `recording_time` already leaves out
// the recording's pauses, so it is the position in the video.
struct ReadingRow {
    Nanos recording_time = 0;
    std::int64_t wall_ms = 0;
    double voltage = 0;
    double current = 0;
    std::optional<double> set_voltage;
    std::optional<double> set_current;
    bool output_known = false;
    bool output_on = false;
    bool fresh = false;
    std::string status;
};

// The header line and the rows of a readings file, each ending in CRLF (RFC 4180).
std::string csv_header();
std::string csv_row(const ReadingRow& row);
// The closing line of a file that had to drop readings: only the status column is
// set, in the given language like the statuses above it.
std::string csv_dropped_row(std::uint64_t dropped, const std::string& language);

// A field quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

// The readings file beside a video: the video's folder and name without its
// extension, then "." + the source's name made safe for a file name + ".csv".
std::string readings_path(const std::string& video_path, const std::string& source_name);
// The name to try when `path` is taken: "….csv" becomes "…-<number>.csv" (2, 3, …).
std::string numbered_readings_path(const std::string& path, int number);
// Whether a recording's target is a file (not a URL such as "srt://host:9000").
bool is_file_path(std::string_view recording_target);
std::string file_safe_name(std::string_view name);

}  // namespace tensimo
