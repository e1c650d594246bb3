#include "worker/status_line.hpp"

#include "devices/poll.hpp"
#include "i18n/translate.hpp"

namespace tensimo {
namespace {

std::string connection_base(const SourceSettings& s, const std::string& language) {
    if (!s.follow_source.empty())
        return translate(language, "Wspólne dane źródła pomiarów");
    if (s.mode == SourceMode::bridge)
        return translate(language, "Połączono z Tensimo");
    return connection_text(s);
}

}  // namespace

std::string status_text(const SourceSettings& settings, const Reading& reading) {
    const Status& status = reading.status;
    if (!reading.status_held && is_fresh(reading, steady_now()))
        return connection_base(settings, settings.language) + " · " +
               translate(settings.language,
                         output_state_text({reading.output_known, reading.output_on}, true));
    // The reason and the wait are two texts of the table.
    if (status.kind == StatusKind::reconnect_wait && !status.detail.empty())
        return translate(settings.language, status.detail) +
               translate(settings.language, reconnect_wait_suffix);
    if (status.kind == StatusKind::control_note)
        return status.detail;
    return translate(settings.language, status_key(status));
}

std::string connection_state_text(const SourceSettings& settings, const Reading& reading,
                                  const std::string& language) {
    if (reading.valid)
        return connection_base(settings, language);
    // A failure and the wait after it are one state: the reason.
    const Status& status = reading.status;
    if ((status.kind == StatusKind::reconnect_wait || status.kind == StatusKind::failure) &&
        !status.detail.empty())
        return translate(language, status.detail);
    // The address read over COM stays on the line of a source that receives nothing.
    if (status.kind == StatusKind::address_read)
        return translate(language, status_key(Status{StatusKind::reception_off}));
    return translate(language, status_key(Status{status.kind, status.detail, status.port}));
}

}  // namespace tensimo
