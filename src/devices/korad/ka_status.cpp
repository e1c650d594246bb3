/*
 * Decodes the one-byte status and infers a protection trip by comparing successive ones. The
 * comparison lives in the caller's TripWatch, so each supply needs its own, fed with its statuses
 * in order.
 */
#include "devices/korad/ka_status.hpp"

#include "types/supply_models.hpp"

namespace tensimo {
namespace {

Protection trip_kind(const KaStatus& s) {
    // With both protections enabled the byte cannot tell which of them acted.
    if (!s.protection_bits_trusted || (s.ocp_enabled && s.ovp_enabled))
        return Protection::unknown_kind;
    return s.ocp_enabled ? Protection::ocp : Protection::ovp;
}

}  // namespace

KaStatus decode_ka_status(const SupplyModel& model, std::string_view reply) {
    // At least one byte is kept, since a status byte can itself equal CR or LF: 0x0D alone is
    // decoded, not stripped.
    while (reply.size() > 1 && (reply.back() == '\r' || reply.back() == '\n'))
        reply.remove_suffix(1);
    if (reply.size() != 1)
        return {};
    const auto byte = static_cast<unsigned char>(reply[0]);
    KaStatus status;
    status.output = {true, (byte & 0x40) != 0};
    // With the output off the bit tells nothing worth showing.
    if (status.output.on)
        status.regulation = (byte & 0x01) ? Regulation::cv : Regulation::cc;
    status.ocp_enabled = (byte & 0x20) != 0;
    status.ovp_enabled = (byte & 0x80) != 0;
    status.protection_bits_trusted = !model.name.empty();
    return status;
}

Protection observe_ka_status(TripWatch& watch, const KaStatus& status) {
    const bool ours = watch.our_command;
    watch.our_command = false;
    // An unreadable status leaves was_on and tripped as they were.
    if (!status.output.known)
        return watch.tripped;
    const bool on = status.output.on;
    if (on) {
        watch.tripped = Protection::none;
    } else if (watch.was_on && !ours && (status.ocp_enabled || status.ovp_enabled)) {
        watch.tripped = trip_kind(status);
    }
    watch.was_on = on;
    return watch.tripped;
}

}  // namespace tensimo
