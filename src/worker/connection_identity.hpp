#pragma once

#include <string>

#include "types/settings.hpp"

namespace tensimo {

// Connection key, model, slave and address: a change of any of them restarts
// the displayed reading and the graph.
std::string connection_identity(const SourceSettings& settings);

}  // namespace tensimo
