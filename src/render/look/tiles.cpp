/*
 * Turns one channel of a reading into the caption, value and setpoint lines of a tile and draws
 * them. draw_tile_texts takes the value and the setpoint from their own functions, and both go
 * through format_value for rounding, milli-units and the unit. Each of the two checks the
 * reading's age against the clock, so a reading that is no longer fresh shows a dash and no
 * setpoint. The channel number doubles as an index into the tables here and into the fonts and
 * decimals of the settings, so their order must agree.
 */
#include "render/look/tiles.hpp"

#include <algorithm>
#include <cmath>

#include "i18n/translate.hpp"
#include "render/look/colors.hpp"
#include "types/messages.hpp"
#include "types/number_text.hpp"

namespace tensimo {
namespace {

constexpr std::array<const char*, 3> captions = {messages::voltage_caption, messages::current_caption,
                                                 messages::power_caption};
constexpr std::array<const char*, 3> units = {"V", "A", "W"};
constexpr const char* dash = "— ";
constexpr std::size_t longest_value_text = 127;
constexpr std::uint32_t caption_color = 0xFFBBCAD7;
constexpr std::uint32_t setpoint_color = 0xFFC3CFDA;
constexpr const char* label_face = "Segoe UI";

// Power is worked out here rather than read: 12 V at 0.5 A gives 6 W.
double channel_value(const Reading& r, int channel) {
    switch (channel) {
        case channel_voltage:
            return r.voltage;
        case channel_current:
            return r.current;
        default:
            return r.voltage * r.current;
    }
}

// The optional is tested before it is read. NaN, infinity and negative values are refused, while 0
// counts as a real setpoint.
bool usable_setpoint(const std::optional<double>& value) {
    return value && std::isfinite(*value) && *value >= 0;
}

}  // namespace

std::string format_value(double x, int decimals, std::string_view unit, bool automatic) {
    int d = std::clamp(decimals, 0, 4);
    std::string_view prefix;
    if (automatic && std::fabs(x) < 1) {
        // The value rounded to the step it is shown in: |x| = steps / 10^d. A value
        // that rounds to one whole unit stays in the base unit; any other moves to
        // milli-units with the same step, so 0.600 A is 600 mA and not 600.000 mA.
        const double scale = std::pow(10.0, d);
        // With three decimals 0.9996 gives 1000 steps, which is not below the scale of 1000, so it
        // stays in the base unit. With four decimals 0.6005 gives 6005 steps, hence 600.5 with one
        // decimal left.
        const double steps = std::round(std::fabs(x) * scale);
        if (steps < scale) {
            prefix = "m";
            const double milli = steps * 1000 / scale;
            x = std::signbit(x) ? -milli : milli;
            d = std::max(0, d - 3);
        }
    }
    const std::optional<std::string> number = fixed_text(x, d);
    if (!number)
        return dash + std::string(unit);
    std::string text = *number;
    text += ' ';
    text += prefix;
    text += unit;
    // The cut is made at the end, so an over-long number loses its unit first.
    if (text.size() > longest_value_text)
        text.resize(longest_value_text);
    return text;
}

bool automatic_units(const SourceSettings& settings, const Reading& reading) {
    return inherits_presentation(settings) ? reading.auto_units : settings.units;
}

std::string tile_value_text(const SourceSettings& settings, const Reading& reading, int channel) {
    if (channel < 0 || channel > 2)
        return {};
    const auto i = static_cast<std::size_t>(channel);
    if (!is_fresh(reading, steady_now()))
        return dash + std::string(units[i]);
    // Voltage, channel 0, stays in volts whatever the unit setting says.
    return format_value(channel_value(reading, channel), settings.decimals[i], units[i],
                        channel > 0 && automatic_units(settings, reading));
}

std::string setpoint_text(const SourceSettings& settings, const Reading& reading, int channel) {
    if (!settings.show_setpoints || !is_fresh(reading, steady_now()))
        return {};
    if (channel == channel_voltage && usable_setpoint(reading.set_voltage))
        return translate(settings.language, messages::setpoint_prefix) + " " +
               format_value(*reading.set_voltage, settings.decimals[0], "V", false);
    // The limit follows the same unit choice as the measured current. Power matches neither branch
    // and gets an empty text.
    if (channel == channel_current && usable_setpoint(reading.set_current))
        return translate(settings.language, messages::limit_prefix) + " " +
               format_value(*reading.set_current, settings.decimals[1], "A",
                            automatic_units(settings, reading));
    return {};
}

// The channel must be 0..2, since it is used directly as an index. tile.y is not read: the rows
// are placed from y = 0 of the canvas, the last one from the tile's height.
void draw_tile_texts(Surface& surface, const SourceSettings& settings, const Reading& reading, int channel,
                     RectF tile, int value_box, std::uint32_t value_color) {
    const auto i = static_cast<std::size_t>(channel);
    const float x = tile.x, w = tile.w;
    draw_text(surface, translate(settings.language, captions[i]), label_face, 13, style_bold, caption_color,
              {x + 16, 18, w - 30, 22});
    const FontSpec& font = settings.fonts[i];
    draw_text(surface, tile_value_text(settings, reading, channel), font.face, static_cast<float>(font.size),
              font.flags, value_color, {x + 14, 43, w - 28, static_cast<float>(value_box + 12)});
    draw_text(surface, setpoint_text(settings, reading, channel), label_face, 16, 0, setpoint_color,
              {x + 16, tile.h - 20, w - 32, 24});
}

}  // namespace tensimo
