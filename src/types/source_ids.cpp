/*
 * Picks a new source's ids, ignoring a saved own id that is empty or taken, so that a duplicate
 * does not answer to its original's name.
 */
#include "types/source_ids.hpp"

namespace tensimo {

SourceIds choose_source_ids(const char* host_uuid, const std::string& saved_own_id, bool saved_id_taken,
                            const std::string& fresh_id) {
    const bool saved_usable = !saved_own_id.empty() && !saved_id_taken;
    if (host_uuid)
        return {host_uuid, saved_usable ? saved_own_id : std::string()};
    return {saved_usable ? saved_own_id : fresh_id, std::string()};
}

}  // namespace tensimo
