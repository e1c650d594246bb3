#pragma once

#include <string>
#include <string_view>

namespace tensimo {

// Builds the translation table from the embedded document and picks the
// module-wide language from the host's locale. Called once at module load.
void load_translations(std::string_view host_locale);

// Same as load_translations, but from a given JSON document (tests use it to
// exercise unparsable or partial tables).
void load_translations_from(std::string_view json, std::string_view host_locale);

// Maps a "language" setting value or a locale to a language of the table.
std::string resolve_language(std::string_view value);

// The text in the given language, falling back to English and then to the text
// itself; multi-line texts are translated line by line.
std::string translate(std::string_view language, std::string_view text);

// The language codes of the table in their stored order.
inline constexpr const char* language_codes[] = {"pl", "en", "uk", "vi", "fr", "es"};

}  // namespace tensimo
