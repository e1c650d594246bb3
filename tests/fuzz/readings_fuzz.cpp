// A readings file's row and name from hostile readings, source names and video
// paths. A row is one RFC 4180 line with the header's fields, whose numbers read back as the
// values they stand for (within their rounding) or are empty; the file's name stays
// in the video's folder, whatever the source is called.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "types/number_text.hpp"
#include "worker/readings_csv.hpp"

namespace {

using tensimo::fuzz::require;

// Any double at all, NaN and the infinities included, or one near the edges.
double any_double(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        // All 64 bits come straight from the input, so this case also reaches NaNs with odd
        // payloads, negative zero and subnormals.
        case 0: {
            const auto bits = input.ConsumeIntegral<std::uint64_t>();
            double value = 0;
            // The bits are copied because reading an integer through a double pointer would be
            // undefined behaviour.
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case 1:
            return input.ConsumeFloatingPoint<double>();
        case 2:
            // The factor lands just under or just over the limit, on both sides of the point where
            // require_number stops expecting digits and starts expecting an empty field.
            return tensimo::number_text_limit * input.ConsumeFloatingPointInRange(0.999, 1.001);
        default:
            return input.ConsumeFloatingPointInRange(-100.0, 100.0);
    }
}

// The fields of exactly one RFC 4180 line ending in CRLF; nothing when it is not one.
bool split_line(const std::string& line, std::vector<std::string>& fields) {
    // One empty field exists from the start, so back() is always valid and a line with n
    // separating commas gives n + 1 fields, empty ones included.
    fields.assign(1, {});
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and ++i steps over the second: "a""b"
            // reads as a"b. Commas, CR and LF are plain text here, so a status may hold line
            // breaks and still be one row.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\r') {
            // Outside quotes a CR must be the last byte but one, with LF after it. For a,b and
            // CRLF the size is 5 and the CR is at 3, so 3 + 2 == 5. The size is compared first,
            // which keeps line[i + 1] within the line.
            return i + 2 == line.size() && line[i + 1] == '\n';
        } else if (c == '\n' || c == '"') {
            return false;
        } else {
            fields.back() += c;
        }
    }
    // The text ran out before a closing CRLF, or a quote was never closed.
    return false;
}

// Holds a field to its value in both directions: a finite value under the limit must be written,
// and NaN, an infinity or anything at or past the limit must leave the field empty. The early
// return therefore also keeps NaN out of the subtraction below.
void require_number(const std::string& field, double value, int decimals, const char* property) {
    const bool in_range = std::isfinite(value) && std::fabs(value) < tensimo::number_text_limit;
    require(field.empty() != in_range, property);
    if (field.empty())
        return;
    double read = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), read);
    // from_chars ignores the locale and stops at the first character it cannot use, so the end
    // pointer has to be checked too: 12.5V or 12,5 would otherwise pass as a number.
    require(error == std::errc() && end == field.data() + field.size(), property);
    const double step = std::pow(10.0, -decimals);
    // Rounding may move a value by half of the last decimal: with 3 decimals, 12.3456 written as
    // 12.346 is off by 0.0004, within 0.0005. The relative term covers the precision of a double,
    // which outweighs the half step for large values.
    require(std::fabs(read - value) <= step / 2 + std::fabs(value) * 1e-15, property);
}

// The slash stays in the result, so /a/b.mkv gives /a/ and a bare name gives an empty folder. What
// follows this prefix is exactly the file's name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tensimo::ReadingRow row;
    row.recording_time = input.ConsumeIntegral<std::int64_t>();
    row.wall_ms = input.ConsumeIntegralInRange<std::int64_t>(-62'000'000'000'000, 253'000'000'000'000);
    row.voltage = any_double(input);
    row.current = any_double(input);
    if (input.ConsumeBool())
        row.set_voltage = any_double(input);
    if (input.ConsumeBool())
        row.set_current = any_double(input);
    row.output_known = input.ConsumeBool();
    row.output_on = input.ConsumeBool();
    row.fresh = input.ConsumeBool();
    row.status = input.ConsumeRandomLengthString(256);
    // Listed in the order of columns 12 to 15, as the same array fills the values here and checks
    // them below. Reordering it means reordering panel_decimals as well.
    std::optional<double>* panel_numbers[] = {&row.panel.charge_ah, &row.panel.energy_wh,
                                              &row.panel.temperature_c, &row.panel.input_voltage_v};
    for (std::optional<double>* number : panel_numbers)
        if (input.ConsumeBool())
            *number = any_double(input);
    const std::string source_name = input.ConsumeRandomLengthString(512);
    // The host hands the video's path over as a C text: it ends at a NUL.
    std::string video = input.ConsumeRemainingBytesAsString();
    // With no NUL, find gives npos, the largest size_t, and min keeps the whole path.
    video.resize(std::min(video.find('\0'), video.size()));

    const std::string line = tensimo::csv_row(row);
    std::vector<std::string> fields;
    require(split_line(line, fields), "a row is one RFC 4180 line ending in CRLF");
    std::vector<std::string> header;
    require(split_line(tensimo::csv_header(), header), "the header is one RFC 4180 line");
    // The checks below index the fields up to 15, so they count on the header having at least 16
    // columns.
    require(fields.size() == header.size(), "a row has the header's fields");
    require_number(fields[0], static_cast<double>(row.recording_time) / 1e9, 3, "the time reads back");
    require_number(fields[2], row.voltage, 3, "the voltage reads back");
    require_number(fields[3], row.current, 4, "the current reads back");
    // Two values under the limit can have a product past it, or an infinite one, and the power
    // must then be empty although voltage and current are filled.
    require_number(fields[4], row.voltage * row.current, 4, "the power reads back");
    if (row.set_voltage)
        require_number(fields[5], *row.set_voltage, 3, "the set voltage reads back");
    else
        require(fields[5].empty(), "a set voltage not read is empty");
    if (row.set_current)
        require_number(fields[6], *row.set_current, 4, "the current limit reads back");
    else
        require(fields[6].empty(), "a current limit not read is empty");
    require(fields[9] == row.status, "the status reads back");
    // Charge and energy (6 decimals), temperature (1), input voltage (2), after the two names.
    const int panel_decimals[] = {6, 6, 1, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        if (*panel_numbers[i])
            require_number(fields[12 + i], **panel_numbers[i], panel_decimals[i],
                           "a panel number reads back");
        else
            require(fields[12 + i].empty(), "a panel number not reported is empty");
    }
    // Quoting at most doubles the status, when every byte is a quote, hence the factor of 2. The
    // rest is a fixed allowance for the other fields.
    require(line.size() < 800 + 2 * row.status.size() + 40, "a row holds nothing but its fields");

    const std::string path = tensimo::readings_path(video, source_name);
    require(path.ends_with(".csv"), "a readings file ends in .csv");
    require(folder_of(path) == folder_of(video), "a readings file stays in the video's folder");
    const std::string name = path.substr(folder_of(path).size());
    require(name.find('/') == std::string::npos && name != "." && name != "..", "a file name, no path");
    require(name.find('\0') == std::string::npos, "no NUL in a file name");
    for (int n : {2, 3, 1000}) {
        const std::string numbered = tensimo::numbered_readings_path(path, n);
        require(folder_of(numbered) == folder_of(video), "a numbered name stays in the video's folder");
        require(numbered.ends_with("-" + std::to_string(n) + ".csv"), "a numbered name carries its number");
    }
    return 0;
}
