/*
 * Picks a font family by testing candidates in order against a set of lower-cased names; the
 * generic name is returned untested.
 */
#include "platform/font_family_choice.hpp"

#include <cctype>

namespace tensimo {

std::string lower_family_name(std::string_view name) {
    std::string out(name);
    // tolower is undefined for most negative values, so each char goes through unsigned char
    // first.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string choose_font_family(std::string_view face, const std::set<std::string>& installed_lower,
                               std::span<const char* const> system_sans_faces, const char* generic_sans) {
    constexpr const char* preferred_face = "Segoe UI";
    // The result keeps the caller's spelling, not the lower-cased one.
    if (!face.empty() && installed_lower.contains(lower_family_name(face)))
        return std::string(face);
    if (installed_lower.contains(lower_family_name(preferred_face)))
        return preferred_face;
    for (const char* sans : system_sans_faces)
        if (installed_lower.contains(lower_family_name(sans)))
            return sans;
    return generic_sans;
}

}  // namespace tensimo
