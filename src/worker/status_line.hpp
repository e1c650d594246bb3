#pragma once

#include <string>

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// The status line of a reading, translated into the settings' language: the
// reading's own status while it is held or not fresh, else where the data comes
// from and the output state.
std::string status_text(const SourceSettings& settings, const Reading& reading);

// The model the supply of a fresh direct reading reports when it is read or scaled
// otherwise than the one the source is set to; empty when they agree, when it did not
// say, or when the source is set to a model the table does not know (nothing to
// compare with).
std::string mismatched_model(const SourceSettings& settings, const Reading& reading);

// The warning about such a supply, in the given language.
std::string model_mismatch_text(std::string_view language, std::string_view reported, std::string_view set);

}  // namespace tensimo
