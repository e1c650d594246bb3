#pragma once

#include <obs.h>

namespace tensimo {

// Read-only requests that other tools send through obs-websocket as vendor
// "tensimo": GetReading (requestData {"inputName": …} → the source's current
// reading) and ListSources (→ {"sources": […]}). Nothing on this channel switches
// or sets a supply.
inline constexpr const char* vendor_name = "tensimo";

// Registers the requests with obs-websocket when it is loaded (found at run time
// through the host's procedure handler); without it, does nothing.
void register_vendor_requests();

void answer_get_reading(obs_data_t* request, obs_data_t* response);
// The callbacks obs-websocket calls for the two requests (the last argument is unused).
void get_reading_request(obs_data_t* request, obs_data_t* response, void*);
void list_sources_request(obs_data_t* request, obs_data_t* response, void*);
void answer_list_sources(obs_data_t* request, obs_data_t* response);

}  // namespace tensimo
