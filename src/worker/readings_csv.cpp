#include "worker/readings_csv.hpp"

#include "i18n/translate.hpp"
#include "platform/clock.hpp"
#include "types/messages.hpp"
#include "types/number_text.hpp"

namespace tensimo {
namespace {

#ifdef _WIN32
constexpr const char* path_separators = "/\\";
#else
constexpr const char* path_separators = "/";
#endif

// A number that has no text (not finite, or far beyond any measurement, as a
// product of two huge ones can be) leaves its field empty.
std::string fixed(double value, int decimals) { return fixed_text(value, decimals).value_or(""); }

// A missing value leaves an empty cell, so it cannot be taken for zero.
std::string optional_fixed(const std::optional<double>& value, int decimals) {
    return value ? fixed(*value, decimals) : std::string();
}

// Supplies read current to a tenth of a milliamp at best and voltage to a millivolt.
constexpr int voltage_decimals = 3;
constexpr int current_decimals = 4;
constexpr int power_decimals = 4;

}  // namespace

std::string csv_header() {
    return "time_s,wall_clock,voltage_v,current_a,power_w,set_voltage_v,current_limit_a,output,fresh,"
           "status\r\n";
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        // Quotes are doubled inside the quoted field: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string csv_row(const ReadingRow& row) {
    std::string line = fixed(static_cast<double>(row.recording_time) / 1e9, 3);
    line += ',' + local_iso8601(row.wall_ms);
    line += ',' + fixed(row.voltage, voltage_decimals);
    line += ',' + fixed(row.current, current_decimals);
    line += ',' + fixed(row.voltage * row.current, power_decimals);
    line += ',' + optional_fixed(row.set_voltage, voltage_decimals);
    line += ',' + optional_fixed(row.set_current, current_decimals);
    // An unknown output leaves the cell empty rather than claiming OFF.
    line += ',' + std::string(row.output_known ? (row.output_on ? "ON" : "OFF") : "");
    line += ',' + std::string(row.fresh ? "yes" : "no");
    line += ',' + csv_field(row.status);
    return line + "\r\n";
}

std::string csv_dropped_row(std::uint64_t dropped, const std::string& language) {
    return ",,,,,,,,," +
           csv_field(translate(language, messages::readings_dropped) + " " + std::to_string(dropped)) +
           "\r\n";
}

std::string file_safe_name(std::string_view name) {
    constexpr std::size_t max_bytes = 120;
    std::string safe;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool forbidden =
            byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        safe += forbidden ? '_' : c;
    }
    if (safe.size() > max_bytes) {
        // safe[cut] is the first byte dropped. With a three-byte character at 119 to 121, byte 120
        // is a continuation byte, so the cut moves back to 119 and the whole character goes.
        std::size_t cut = max_bytes;
        // Never in the middle of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    // Trailing dots and spaces vanish on some file systems; a leading dot hides the file.
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' '))
        safe.pop_back();
    while (!safe.empty() && safe.front() == '.')
        safe.erase(0, 1);
    // A name made up of dots is empty by now, hence the fallback.
    return safe.empty() ? "source" : safe;
}

// By plain text operations on UTF-8: a file system path type would read the text
// in the system's code page on Windows and lose every name outside it.
std::string readings_path(const std::string& video_path, const std::string& source_name) {
    const std::size_t separator = video_path.find_last_of(path_separators);
    const std::size_t folder_end = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = video_path.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > folder_end;
    const std::string base = has_extension ? video_path.substr(0, dot) : video_path;
    return base + "." + file_safe_name(source_name) + ".csv";
}

std::string numbered_readings_path(const std::string& path, int number) {
    if (number < 2 || !path.ends_with(".csv"))
        return path;
    return path.substr(0, path.size() - 4) + "-" + std::to_string(number) + ".csv";
}

bool is_file_path(std::string_view recording_target) {
    return !recording_target.empty() && recording_target.find("://") == std::string_view::npos;
}

}  // namespace tensimo
