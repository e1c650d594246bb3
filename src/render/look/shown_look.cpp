/*
 * Reduces settings and a reading to what affects the picture, so that inputs differing only in
 * undrawn details come out alike. look_of copies field by field into default settings; shown_of
 * takes such a look and blanks a copy of the reading to match.
 */
#include "render/look/shown_look.hpp"

#include <limits>

#include "render/look/colors.hpp"
#include "render/look/front_panel_marks.hpp"

namespace tensimo {
namespace {

// Half of each limit leaves room to subtract a clock time of similar size without overflow.
constexpr Nanos far_ahead = std::numeric_limits<Nanos>::max() / 2;
constexpr Nanos far_back = std::numeric_limits<Nanos>::min() / 2;

}  // namespace

SourceSettings look_of(const SourceSettings& s, const Reading& reading) {
    // A setting that starts to affect drawing must be copied here too, or the picture is drawn
    // from its default.
    SourceSettings look;
    look.language = s.language;
    look.premium_skin = s.premium_skin;
    look.animated_waves = s.animated_waves;
    look.watermark = s.watermark;
    look.seconds = s.seconds;
    look.graph = s.graph;
    look.line_v = s.line_v;
    look.line_a = s.line_a;
    look.units = s.units;
    look.show = s.show;
    look.show_setpoints = s.show_setpoints;
    look.show_status = s.show_status;
    look.show_regulation = s.show_regulation;
    look.show_energy = s.show_energy;
    look.show_supply_details = s.show_supply_details;
    look.plot_opacity = s.plot_opacity;
    look.decimals = s.decimals;
    look.colors = s.colors;
    look.background = s.background;
    look.fonts = s.fonts;
    // How readings arrive shows where the app's or the main source's colours
    // and units are taken, and in the status strip, which names the connection.
    look.inherit = inherits_presentation(s);
    if (look.inherit || s.show_status || reading.demo) {
        look.mode = s.mode;
        // Only whether a source is followed is kept: any non-empty name becomes the same mark, so
        // sources following different ones can still match.
        look.follow_source = s.follow_source.empty() ? "" : "·";
    }
    if (s.show_status || reading.demo) {
        look.model = s.model;
        look.transport = s.transport;
        look.com = s.com;
        look.ip = s.ip;
        look.slave = s.slave;
    }
    return look;
}

Reading shown_of(const Reading& reading, const SourceSettings& look, Nanos now) {
    Reading shown = reading;
    shown.sampled_at = is_fresh(reading, now) ? far_ahead : far_back;
    shown.control_session.clear();
    if (!inherits_presentation(look)) {
        shown.color_codes = {};
        shown.auto_units = false;
    }
    keep_drawn_panel(shown, look);
    return shown;
}

}  // namespace tensimo
