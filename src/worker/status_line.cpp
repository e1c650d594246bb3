#include "worker/status_line.hpp"

#include "devices/poll.hpp"
#include "i18n/translate.hpp"

namespace tensimo {
namespace {

std::string connection_base(const SourceSettings& s) {
    if (!s.follow_source.empty())
        return translate(s.language, "Wspólne dane źródła pomiarów");
    if (s.mode == SourceMode::bridge)
        return translate(s.language, "Połączono z Tensimo");
    return connection_text(s);
}

}  // namespace

const char* trip_text(Protection p) {
    switch (p) {
        case Protection::ovp:
            return "OVP — zasilacz wyłączył wyjście";
        case Protection::ocp:
            return "OCP — zasilacz wyłączył wyjście";
        default:
            return "Zabezpieczenie — zasilacz wyłączył wyjście";
    }
}

std::string status_text(const SourceSettings& settings, const Reading& reading) {
    if (reading.status_held || !is_fresh(reading, steady_now()))
        return translate(settings.language, status_key(reading.status));
    // A supply that has just cut out is explained instead of merely reported off.
    const char* output = protection_tripped(reading)
                             ? trip_text(reading.panel.protection)
                             : output_state_text({reading.output_known, reading.output_on}, true);
    return connection_base(settings) + " · " + translate(settings.language, output);
}

}  // namespace tensimo
