#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

namespace tensimo {

// Family names compare without regard to ASCII case, as both font systems do.
std::string lower_family_name(std::string_view name);

// The family that draws a face, given the installed families (lower case): the
// face itself when installed, else "Segoe UI", else the first installed of the
// system's sans-serif faces, else the system's generic name for one.
std::string choose_font_family(std::string_view face, const std::set<std::string>& installed_lower,
                               std::span<const char* const> system_sans_faces, const char* generic_sans);

}  // namespace tensimo
