#include "worker/status_line.hpp"

#include "devices/poll.hpp"
#include "i18n/translate.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

std::string connection_base(const SourceSettings& s) {
    if (!s.follow_source.empty())
        return translate(s.language, messages::shared_data);
    if (s.mode == SourceMode::bridge)
        return translate(s.language, messages::connected_to_app);
    return connection_text(s);
}

}  // namespace

const char* trip_text(Protection p) {
    switch (p) {
        case Protection::ovp:
            return messages::ovp_trip;
        case Protection::ocp:
            return messages::ocp_trip;
        default:
            return messages::protection_trip;
    }
}

std::string status_text(const SourceSettings& settings, const Reading& reading) {
    if (reading.status_held || !is_fresh(reading, steady_now())) {
        std::string text;
        for (const StatusPiece& piece : status_pieces(reading.status))
            text += piece.message ? translate(settings.language, piece.text) : piece.text;
        return text;
    }
    // A supply that has just cut out is explained instead of merely reported off.
    if (protection_tripped(reading))
        return connection_base(settings) + " · " +
               translate(settings.language, trip_text(reading.panel.protection));
    return connection_base(settings) +
           translate(settings.language, output_state_suffix({reading.output_known, reading.output_on}, true));
}

}  // namespace tensimo
