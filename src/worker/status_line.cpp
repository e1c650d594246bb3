#include "worker/status_line.hpp"

#include "devices/poll.hpp"
#include "i18n/translate.hpp"
#include "types/supply_models.hpp"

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

std::string mismatched_model(const SourceSettings& settings, const Reading& reading) {
    if (!settings.follow_source.empty() || settings.mode != SourceMode::direct || !reading.identity ||
        reading.identity->model.empty() || supply_model(settings.model).name.empty() ||
        same_behaviour(reading.identity->model, settings.model))
        return {};
    return reading.identity->model;
}

std::string model_mismatch_text(std::string_view language, std::string_view reported, std::string_view set) {
    return translate_filled(
        language, "Zasilacz zgłasza {1}; to źródło ustawiono na {2} — wartości są źle przeskalowane",
        {reported, set});
}

std::string status_text(const SourceSettings& settings, const Reading& reading) {
    if (reading.status_held || !is_fresh(reading, steady_now()))
        return translate(settings.language, status_key(reading.status));
    if (const std::string reported = mismatched_model(settings, reading); !reported.empty())
        return model_mismatch_text(settings.language, reported, settings.model);
    return connection_base(settings) + " · " +
           translate(settings.language, output_state_text({reading.output_known, reading.output_on}, true));
}

}  // namespace tensimo
