#include "worker/status_line.hpp"

#include "devices/poll.hpp"
#include "i18n/translate.hpp"
#include "types/messages.hpp"
#include "types/supply_models.hpp"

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

std::string mismatched_model(const SourceSettings& settings, const Reading& reading) {
    if (!settings.follow_source.empty() || settings.mode != SourceMode::direct || !reading.identity ||
        reading.identity->model.empty() || supply_model(settings.model).name.empty() ||
        same_behaviour(reading.identity->model, settings.model))
        return {};
    return reading.identity->model;
}

std::string model_mismatch_text(std::string_view language, std::string_view reported, std::string_view set) {
    return translate(language, messages::supply_reports) + std::string(reported) +
           translate(language, messages::source_set_to) + std::string(set) +
           translate(language, messages::scaled_wrongly);
}

std::string status_text(const SourceSettings& settings, const Reading& reading) {
    if (reading.status_held || !is_fresh(reading, steady_now())) {
        std::string text;
        for (const StatusPiece& piece : status_pieces(reading.status))
            text += piece.message ? translate(settings.language, piece.text) : piece.text;
        return text;
    }
    if (const std::string reported = mismatched_model(settings, reading); !reported.empty())
        return model_mismatch_text(settings.language, reported, settings.model);
    return connection_base(settings) +
           translate(settings.language, output_state_suffix({reading.output_known, reading.output_on}, true));
}

}  // namespace tensimo
