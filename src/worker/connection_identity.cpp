/*
 * Builds the string the worker loop compares each cycle to notice another connection.
 */
#include "worker/connection_identity.hpp"

#include "devices/bus_key.hpp"

namespace tensimo {

std::string connection_identity(const SourceSettings& s) {
    return bus_key(s) + ":" + s.model + ":" + std::to_string(s.slave) + ":" + s.ip;
}

}  // namespace tensimo
