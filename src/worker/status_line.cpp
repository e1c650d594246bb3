/*
 * Words a reading for display in two forms: a full status line with the output state, and a
 * connection state without it. Both name the data's origin through connection_base when the
 * reading serves, and otherwise spell out a Status through joined.
 */
#include "worker/status_line.hpp"

#include "devices/poll.hpp"
#include "i18n/translate.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

std::string connection_base(const SourceSettings& s, const std::string& language) {
    // Following wins over the mode: a follower whose mode is bridge still reads as shared data.
    if (!s.follow_source.empty())
        return translate(language, messages::shared_data);
    if (s.mode == SourceMode::bridge)
        return translate(language, messages::connected_to_app);
    return connection_text(s);
}

std::string joined(const Status& status, const std::string& language) {
    std::string text;
    // Pieces flagged as messages are translated; the others go in verbatim, in the order given.
    for (const StatusPiece& piece : status_pieces(status))
        text += piece.message ? translate(language, piece.text) : piece.text;
    return text;
}

}  // namespace

std::string status_text(const SourceSettings& settings, const Reading& reading) {
    if (reading.status_held || !is_fresh(reading, steady_now()))
        return joined(reading.status, settings.language);
    return connection_base(settings, settings.language) +
           translate(settings.language, output_state_suffix({reading.output_known, reading.output_on}, true));
}

std::string connection_state_text(const SourceSettings& settings, const Reading& reading,
                                  const std::string& language) {
    // Validity alone decides here, not age or status_held as in status_text.
    if (reading.valid)
        return connection_base(settings, language);
    // A failure and the wait after it are one state: the reason.
    const Status& status = reading.status;
    // With an empty detail, both kinds fall through to the general wording at the end.
    if ((status.kind == StatusKind::reconnect_wait || status.kind == StatusKind::failure) &&
        !status.detail.empty())
        return translate(language, status.detail);
    // The address read over COM stays on the line of a source that receives nothing.
    if (status.kind == StatusKind::address_read)
        return joined(Status{StatusKind::reception_off}, language);
    return joined(Status{status.kind, status.detail, status.port}, language);
}

}  // namespace tensimo
