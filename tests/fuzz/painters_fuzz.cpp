// Both looks (Classic and DarkPremium) in every layout, drawn from hostile readings
// and histories: NaN, ±inf and 1e308 among the values, up to twice the samples a
// history keeps, times out of order, repeated or far apart. The reference painter
// and the render thread's fast painter must each give a frame of the size its
// geometry tells, and AddressSanitizer watches that nothing is written outside a
// frame. Where the history is as a source keeps it (each sample later than the one
// before; the fast painter relies on that order, which the history's append
// enforces) and its values are ones a supply could report, the two painters must
// also agree block by block.
//
// Times stay within hours of now, as every reading's time does (the app's ages are
// clamped); what a frame makes of them is then the question, not the clock.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../unit/render_support.hpp"
#include "fuzz_support.hpp"
#include "render/look/compose.hpp"
#include "render/frame_renderer.hpp"

namespace {

using tensimo::fuzz::require;

constexpr tensimo::Nanos time_reach = 10'000'000'000'000;  // about three hours either side

using tensimo::fuzz::hostile_number;

tensimo::Nanos time_near(FuzzedDataProvider& input, tensimo::Nanos now) {
    return now + input.ConsumeIntegralInRange<tensimo::Nanos>(-time_reach, time_reach);
}

// A reading's time, kept off the moment it turns stale: the two painters draw a
// little apart in time, and one of them may otherwise see it fresh and the other not.
tensimo::Nanos reading_time(FuzzedDataProvider& input, tensimo::Nanos now) {
    const tensimo::Nanos at = time_near(input, now);
    constexpr tensimo::Nanos margin = 5'000'000'000;
    const tensimo::Nanos turns_stale = at + tensimo::stale_after;
    return turns_stale > now - margin && turns_stale < now + margin ? at + 2 * margin : at;
}

// Where the two painters are held to agree: a history as a source keeps it (each
// sample later than the one before) with values a supply could report, NaN and
// infinities among them. Far beyond, lines to readings thousands of plot heights
// off are cut and nearly vertical, and the fast painter's tips of dense spikes can
// sit a row or two off the reference's.
bool comparable(const tensimo::HistorySamples& samples) {
    constexpr double reach = 1e6;
    const auto drawable = [](double v) { return !std::isfinite(v) || std::fabs(v) <= reach; };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i > 0 && !(samples[i - 1].sampled_at < samples[i].sampled_at))
            return false;
        if (!drawable(samples[i].voltage) || !drawable(samples[i].current))
            return false;
    }
    return true;
}

tensimo::SourceSettings settings_from(FuzzedDataProvider& input) {
    const bool classic = input.ConsumeBool();
    const int layout = input.ConsumeIntegralInRange(0, 2);
    const bool status = input.ConsumeBool();
    const bool setpoints = input.ConsumeBool();
    const bool waves = input.ConsumeBool();
    const bool auto_units = input.ConsumeBool();
    const int seconds = input.ConsumeIntegralInRange(10, 300);
    const int opacity = input.ConsumeIntegralInRange(0, 100);
    return tensimo::test::host_settings([&](obs_data_t* d) {
        obs_data_set_string(d, "skin", classic ? "Classic" : "DarkPremium");
        obs_data_set_string(d, "layout", layout == 0 ? "combined" : layout == 1 ? "tiles" : "graph");
        obs_data_set_bool(d, "show_status", status);
        obs_data_set_bool(d, "show_setpoints", setpoints);
        obs_data_set_bool(d, "animated_waves", waves);
        obs_data_set_bool(d, "units", auto_units);
        obs_data_set_int(d, "seconds", seconds);
        obs_data_set_int(d, "plot_opacity", opacity);
    });
}

tensimo::History history_from(FuzzedDataProvider& input, tensimo::Nanos now) {
    tensimo::History h;
    h.recording = input.ConsumeBool();
    const std::size_t count = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 3)
                                                  : input.ConsumeIntegralInRange<std::size_t>(0, 12'000);
    // How the times run: in order (most often), backwards, all equal or anywhere.
    const int order = std::max(0, input.ConsumeIntegralInRange(-3, 3));
    const tensimo::Nanos step = input.ConsumeIntegralInRange<tensimo::Nanos>(1, 4'000'000'000);
    const tensimo::Nanos first = time_near(input, now);
    // Values repeat a short pattern from the input, so that a few bytes shape a long history.
    std::vector<double> pattern(input.ConsumeIntegralInRange<std::size_t>(1, 16));
    for (double& v : pattern)
        v = input.ConsumeBool() ? hostile_number(input) : input.ConsumeFloatingPointInRange(-40.0, 120.0);
    std::vector<tensimo::HistorySample> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<tensimo::Nanos>(i);
        tensimo::Nanos at = first;
        if (order == 0)
            at = first + n * step;
        else if (order == 1)
            at = first - n * step;
        else if (order == 3)
            at = time_near(input, now);
        samples[i] = {pattern[i % pattern.size()], pattern[(i * 7 + 3) % pattern.size()], at};
    }
    h.samples = tensimo::HistorySamples(samples.begin(), samples.end());
    h.started_at =
        input.ConsumeBool() || samples.empty() ? time_near(input, now) : samples.front().sampled_at;
    return h;
}

void require_frame_of(const tensimo::PixelBuffer& frame, int height) {
    require(frame.width == tensimo::frame_width, "a frame is as wide as every frame");
    require(frame.height == height, "a frame is as high as its geometry");
    require(frame.bytes.size() == static_cast<std::size_t>(frame.width) *
                                      static_cast<std::size_t>(frame.height) *
                                      tensimo::PixelBuffer::bytes_per_pixel,
            "a frame holds exactly its pixels");
}

// The frame as it shows over anything (premultiplied): a panel made nearly clear
// by its opacity holds colours that straight alpha magnifies past what shows.
tensimo::PixelBuffer as_shown(const tensimo::PixelBuffer& frame) {
    tensimo::PixelBuffer shown = frame;
    for (std::size_t i = 0; i + 3 < shown.bytes.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            shown.bytes[i + c] =
                static_cast<std::uint8_t>((shown.bytes[i + c] * shown.bytes[i + 3] + 127) / 255);
    return shown;
}

bool agree(const tensimo::PixelBuffer& fast, const tensimo::PixelBuffer& reference) {
    return tensimo::test::blocks_off(as_shown(fast), as_shown(reference)).count == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tensimo::fuzz::quiet_host_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const tensimo::Nanos now = tensimo::steady_now();
    tensimo::RenderSnapshot snapshot;
    snapshot.settings = settings_from(input);
    snapshot.display = tensimo::fuzz::hostile_reading(input, reading_time(input, now));
    snapshot.history = history_from(input, now);
    const double phase = input.ConsumeProbability<double>();  // where the animation is, 0 to 1

    const int height = tensimo::frame_geometry(snapshot.settings, snapshot.display).height;
    const tensimo::PixelBuffer plain = tensimo::compose_frame(snapshot, tensimo::LayerMode::Full, phase);
    require_frame_of(plain, height);
    tensimo::FrameRenderer renderer;
    const tensimo::PixelBuffer& fast = renderer.draw(snapshot, true, phase);
    require_frame_of(fast, height);
    const bool held_to_agree = comparable(snapshot.history.samples);
    require(!held_to_agree || agree(fast, plain), "the fast painter agrees with the reference");
    // A second frame of the same snapshot comes from the caches of the first.
    const tensimo::PixelBuffer& again = renderer.draw(snapshot, false, phase);
    require_frame_of(again, height);
    require(!held_to_agree || agree(again, plain), "a cached frame agrees with the reference");
    return 0;
}
