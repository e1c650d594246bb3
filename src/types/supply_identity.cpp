// Identity replies are matched against the last word of each model name in the
// table, ignoring case and blanks; the longest word found wins, so "KA3005PS" is
// not taken for "KA3005P" nor "LABPS3005D" for "PS3005D".
#include "types/supply_identity.hpp"

#include <algorithm>
#include <cctype>

#include "types/supply_models.hpp"

namespace tensimo {
namespace {

std::string squeezed_upper(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view last_word(std::string_view name) {
    const auto blank = name.rfind(' ');
    return blank == std::string_view::npos ? name : name.substr(blank + 1);
}

bool printable(char c) { return c >= 0x20 && c < 0x7f; }

// Up to the first byte that is no text: the line end, or a stray byte after it.
std::string_view text_part(std::string_view reply) {
    const auto end = std::find_if_not(reply.begin(), reply.end(), printable);
    reply = reply.substr(0, static_cast<std::size_t>(end - reply.begin()));
    while (!reply.empty() && reply.back() == ' ')
        reply.remove_suffix(1);
    return reply;
}

// "V" and a version right after the model word: "V2.0", " V5.8".
std::string version_after(std::string_view rest) {
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.size() < 2 || (rest[0] != 'V' && rest[0] != 'v') ||
        !std::isdigit(static_cast<unsigned char>(rest[1])))
        return {};
    std::string version;
    for (const char c : rest.substr(1)) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
            break;
        version += c;
    }
    return version;
}

std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string serial_in(std::string_view text) {
    const auto at = upper_case(text).find("SN:");
    if (at == std::string::npos)
        return {};
    std::string_view rest = text.substr(at + 3);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

std::optional<SupplyIdentity> korad_identity(std::string_view reply) {
    const std::string_view text = text_part(reply);
    const std::string upper = squeezed_upper(text);
    const SupplyModel* best = nullptr;
    std::string best_word;
    for (const SupplyModel& model : supply_models) {
        if (model.family == SupplyFamily::riden)
            continue;
        const std::string word = squeezed_upper(last_word(model.name));
        if (word.size() > best_word.size() && upper.find(word) != std::string::npos) {
            best = &model;
            best_word = word;
        }
    }
    SupplyIdentity identity;
    identity.serial = serial_in(text);
    if (best) {
        identity.model = std::string(best->name);
        // Find the word in the text as sent, to read the version after it.
        const auto at = upper_case(text).find(best_word);
        if (at != std::string::npos)
            identity.firmware = version_after(text.substr(at + best_word.size()));
        return identity;
    }
    // A supply of the family with a model the table does not know still tells its firmware.
    if (!upper.starts_with("KORAD"))
        return std::nullopt;
    const auto version = text.rfind('V');
    if (version != std::string_view::npos)
        identity.firmware = version_after(text.substr(version));
    return identity;
}

SupplyIdentity riden_identity(std::span<const std::uint16_t, 4> registers) {
    static constexpr std::pair<std::uint16_t, std::string_view> codes[] = {
        {60061, "RD6006"},  {60062, "RD6006"}, {60065, "RD6006P"}, {60121, "RD6012"},
        {60125, "RD6012P"}, {60181, "RD6018"}, {60241, "RD6024"},  {60301, "RD6030"},
    };
    SupplyIdentity identity;
    for (const auto& [code, name] : codes)
        if (code == registers[0])
            identity.model = std::string(name);
    identity.serial = std::to_string((static_cast<std::uint32_t>(registers[1]) << 16) | registers[2]);
    const int hundredths = registers[3];
    const std::string cents = std::to_string(hundredths % 100);
    identity.firmware = std::to_string(hundredths / 100) + "." + (cents.size() < 2 ? "0" + cents : cents);
    return identity;
}

}  // namespace tensimo
