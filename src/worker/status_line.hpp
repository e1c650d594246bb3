#pragma once

#include <string>

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// The status line of a reading, translated into the settings' language: the
// reading's own status while it is held or not fresh, else where the data comes
// from and the output state, or which protection switched the output off.
std::string status_text(const SourceSettings& settings, const Reading& reading);

// The state of the source's connection that the reading shows, in the language,
// without the output's words: where the data comes from while readings arrive, else
// why they do not (a failure and the wait after it read the same).
std::string connection_state_text(const SourceSettings& settings, const Reading& reading,
                                  const std::string& language);

// The message key that says which protection switched the output off.
const char* trip_text(Protection protection);

// The model the supply of a fresh direct reading reports when it is read or scaled
// otherwise than the one the source is set to; empty when they agree, when it did not
// say, or when the source is set to a model the table does not know (nothing to
// compare with).
std::string mismatched_model(const SourceSettings& settings, const Reading& reading);

// The warning about such a supply, in the given language.
std::string model_mismatch_text(std::string_view language, std::string_view reported, std::string_view set);

}  // namespace tensimo
