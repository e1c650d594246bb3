#pragma once

#include <memory>

#include <obs.h>

#include "types/control_inbox.hpp"
#include "types/display_board.hpp"
#include "types/shared_view.hpp"
#include "worker/readings_recorder.hpp"

namespace tensimo {

// What a source's worker works with: it publishes readings on the board and in the
// view its followers read, takes requests from the inbox, and asks the host to
// change the source's settings (a read network address, a renamed main source).
// Each new reading it shows also goes to the readings file of a running recording.
struct WorkerLinks {
    DisplayBoard& board;
    ControlInbox& inbox;
    std::shared_ptr<SharedView> view;
    obs_source_t* host;
    ReadingsRecorder& recorder;
};

// Worker thread body: polls the supply, the app or the followed source, carries
// out control requests, and publishes, until the board's stop flag is set.
void run_worker(const WorkerLinks& links);

}  // namespace tensimo
