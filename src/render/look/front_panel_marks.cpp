/*
 * Decides which front panel values of a supply are shown and draws or formats them. The drawing
 * functions filter by channel and setting, while freshness is checked against the steady clock at
 * each call, so a reading that goes stale loses its mark and texts. keep_drawn_panel applies the
 * same settings to a reading itself, and has to stay in step with what is drawn here.
 */
#include "render/look/front_panel_marks.hpp"

#include "i18n/translate.hpp"
#include "render/look/tiles.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr const char* label_face = "Segoe UI";
constexpr std::uint32_t idle_mark_color = 0x80BBCAD7;
constexpr std::uint32_t energy_color = 0xFFC3CFDA;
constexpr float mark_width = 34;
// A milli-unit step, as the supplies' own counters count, whatever the tiles' decimals.
constexpr int counter_decimals = 3;

bool current(const SourceSettings& settings, const Reading& reading) {
    return settings.show_regulation && is_fresh(reading, steady_now()) &&
           reading.panel.regulation != Regulation::unknown;
}

}  // namespace

// Depends on settings alone, so the tile's height stays put when the counters are missing or
// stale; the row is then just empty.
bool has_energy_line(const SourceSettings& settings) {
    return settings.show_energy && settings.show[channel_power];
}

bool shows_status_strip(const SourceSettings& settings, const Reading& reading) {
    // A trip opens the strip only while the reading is fresh; the setting or a demo reading opens
    // it regardless of age.
    return settings.show_status || reading.demo ||
           (protection_tripped(reading) && is_fresh(reading, steady_now()));
}

void draw_regulation_mark(Surface& surface, const SourceSettings& settings, const Reading& reading,
                          int channel, RectF tile, std::uint32_t accent) {
    if ((channel != channel_voltage && channel != channel_current) || !current(settings, reading))
        return;
    const bool voltage = channel == channel_voltage;
    // In constant current, for example, "CC" gets its tile's accent and "CV" the idle colour.
    const bool active = reading.panel.regulation == (voltage ? Regulation::cv : Regulation::cc);
    draw_text(surface, voltage ? "CV" : "CC", label_face, 13, style_bold, active ? accent : idle_mark_color,
              {tile.x + tile.w - mark_width - 12, 18, mark_width, 22});
}

std::string energy_text(const SourceSettings& settings, const Reading& reading) {
    const FrontPanel& panel = reading.panel;
    // Both counters are needed: one alone gives an empty text, not half a line.
    if (!settings.show_energy || !is_fresh(reading, steady_now()) || !panel.charge_ah || !panel.energy_wh)
        return {};
    const bool automatic = automatic_units(settings, reading);
    return format_value(*panel.charge_ah, counter_decimals, "Ah", automatic) + " · " +
           format_value(*panel.energy_wh, counter_decimals, "Wh", automatic);
}

void draw_energy_line(Surface& surface, const SourceSettings& settings, const Reading& reading, int channel,
                      RectF tile) {
    if (channel != channel_power || !has_energy_line(settings))
        return;
    // The box is placed from the frame's top: a tile 134 high starting at y 8 ends at 142, and the
    // text box spans 114 to 138.
    draw_text(surface, energy_text(settings, reading), label_face, 16, 0, energy_color,
              {tile.x + 16, tile.h - 20, tile.w - 32, 24});
}

std::string supply_details_text(const SourceSettings& settings, const Reading& reading) {
    if (!settings.show_supply_details || !is_fresh(reading, steady_now()))
        return {};
    // Each part brings its own leading separator, so either may be absent and the text can follow
    // another.
    std::string text;
    if (reading.panel.input_voltage_v)
        text += " · " + translate(settings.language, messages::input_voltage) + " " +
                format_value(*reading.panel.input_voltage_v, 2, "V", false);
    if (reading.panel.temperature_c)
        text += " · " + format_value(*reading.panel.temperature_c, 0, "°C", false);
    return text;
}

void keep_drawn_panel(Reading& shown, const SourceSettings& look) {
    FrontPanel& panel = shown.panel;
    if (!look.show_regulation)
        panel.regulation = Regulation::unknown;
    // Not tied to a setting, because shows_status_strip lets a trip through even with the status
    // setting off.
    if (!protection_tripped(shown))
        panel.protection = Protection::not_reported;
    if (!look.show_energy)
        panel.charge_ah = panel.energy_wh = std::nullopt;
    if (!look.show_supply_details)
        panel.temperature_c = panel.input_voltage_v = std::nullopt;
}

}  // namespace tensimo
