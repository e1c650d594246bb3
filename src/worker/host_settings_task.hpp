#pragma once

#include <functional>

#include <obs.h>

namespace tensimo {

// Runs `edit` with the source's settings object on the host's UI thread, where
// the properties dialog edits the same object; a source thread writing into it
// directly would race with the dialog. Skipped when the source is gone by then.
// Returns at once.
void edit_settings_on_ui_thread(obs_source_t* source, std::function<void(obs_source_t*, obs_data_t*)> edit);

}  // namespace tensimo
