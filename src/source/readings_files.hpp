#pragma once

#include <string>

#include "types/time.hpp"

namespace tensimo {

// The host's recording, as it reaches the sources: at its start every live, enabled
// source with "save readings" on opens a readings file beside the video; its pauses
// and its stop reach the files that are open. Called on the host's UI thread.
void start_readings_files(const std::string& video_path, Nanos started_at);
// Sources whose charge and energy count from the start of each recording reset them.
void reset_energy_at_recording_start();
void pause_readings_files(Nanos at);
void resume_readings_files(Nanos at);
void stop_readings_files();

}  // namespace tensimo
