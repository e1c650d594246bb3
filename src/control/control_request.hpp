#pragma once

namespace tensimo {

class Source;

// Checks a key press against the displayed state and queues a request for the worker.
void accept_control_request(Source& source, int preset);

}  // namespace tensimo
