#include "devices/bridge.hpp"

#include <stdexcept>

namespace tensimo {

std::string bridge_pipe_name() { return "Tensimo.Obs.0000000000000000"; }

// The app channel is not wired yet: it reads as not served.
void open_bridge_pipe(Bus&) { throw std::runtime_error("Uruchom Tensimo 2.2.13 i włącz udostępnianie OBS"); }

Reading poll_bridge(Bus& bus) { return bus.last_bridge_reading; }

}  // namespace tensimo
