// Render threads whose frames show the same picture share the Foreground layer
// (texts, status strip, graph): a main source and its followers with the same
// look draw the same layer from the same readings, and it is the costly part
// of a frame with a new reading.
//
// A layer is keyed by all it is drawn from: look_of the settings, shown_of the
// reading (its freshness at the moment of asking, fixed in the time stamp) and
// the whole history. The one who asks first draws it from that key alone, so
// an input left out of the key cannot reach the pixels; others asking for an
// equal key wait for it and take the same finished pixels, or, when their
// next frame is only a tick away, show the layer they took last once more and
// take the new one then: a renderer slow to finish a layer (its thread waiting
// for a processor) would otherwise make the frames of its whole look late. A
// key compares member by member (samples bit for bit); the hash only passes
// over unequal ones quickly. Each renderer keeps its own cadence, phase and Background.
//
// Renderers are grouped by look and by the start of the history they draw,
// which tells one supply's readings from another's: a main source and its
// followers draw the same series, sources polling supplies of their own do
// not, and would only hold layers for each other that none of them takes. A
// group shares only while two renderers or more draw in it, so a source on
// its own pays nothing for this. A group holds its few
// newest layers (followers lag their main source by up to a poll), and a group
// without renderers is dropped: memory is bounded by the number of looks on
// screen. Layers are handed out as shared pointers to pixels no one writes
// after publishing; while some look is shared, the last holder returns their
// storage for the next layer, so new layers reuse pages instead of faulting
// fresh ones in.

#include "render/fast/shared_foreground.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <tuple>

namespace tensimo {
namespace {

// Newest layers kept per look: enough for followers a poll or two behind.
constexpr std::size_t layers_per_look = 4;
// Spare storage kept for new layers.
constexpr std::size_t spare_layers = 4;
// A renderer that has not asked for this long no longer counts as drawing its look.
constexpr Nanos member_lifetime = 5'000'000'000;
// How long a renderer waits for another one's layer before drawing its own.
constexpr Nanos longest_wait = 250'000'000;

// Samples hashed at the oldest and at the newest end of a history.
constexpr std::size_t hashed_samples_at_each_end = 16;

void mix(std::size_t& seed, std::uint64_t value) {
    seed ^= static_cast<std::size_t>(value) + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2);
}

std::size_t hash_of(const Reading& shown, const History& history) {
    std::size_t seed = history.samples.size();
    mix(seed, std::bit_cast<std::uint64_t>(shown.voltage));
    mix(seed, std::bit_cast<std::uint64_t>(shown.current));
    mix(seed, static_cast<std::uint64_t>(history.started_at));
    // Layers of one group differ in their newest samples (and a series that
    // moves on, in its oldest): those alone are hashed, so asking costs no
    // pass over thousands of samples besides the one comparison that tells a
    // match. Keys equal in these but not in the rest are told apart by it.
    const auto& samples = history.samples;
    const std::size_t ends = std::min(samples.size() / 2, hashed_samples_at_each_end);
    const auto add = [&](const HistorySample& s) {
        mix(seed, std::bit_cast<std::uint64_t>(s.voltage));
        mix(seed, std::bit_cast<std::uint64_t>(s.current) ^ static_cast<std::uint64_t>(s.sampled_at));
    };
    std::for_each(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(ends), add);
    std::for_each(samples.end() - static_cast<std::ptrdiff_t>(ends), samples.end(), add);
    return seed;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_history(const History& a, const History& b) {
    if (a.started_at != b.started_at || a.recording != b.recording || a.samples.size() != b.samples.size())
        return false;
    return std::equal(a.samples.begin(), a.samples.end(), b.samples.begin(),
                      [](const HistorySample& x, const HistorySample& y) {
                          return x.sampled_at == y.sampled_at && same_bits(x.voltage, y.voltage) &&
                                 same_bits(x.current, y.current);
                      });
}

// Readings compare numerically: a NaN would make a key unequal to itself.
bool same_reading(const Reading& a, const Reading& b) {
    Reading x = a, y = b;
    if (same_bits(x.voltage, y.voltage))
        x.voltage = y.voltage = 0;
    if (same_bits(x.current, y.current))
        x.current = y.current = 0;
    if (x.set_voltage && y.set_voltage && same_bits(*x.set_voltage, *y.set_voltage))
        x.set_voltage = y.set_voltage = 0.0;
    if (x.set_current && y.set_current && same_bits(*x.set_current, *y.set_current))
        x.set_current = y.set_current = 0.0;
    return x == y;
}

// The fields look_of keeps; all others are at their defaults in a look.
auto kept_fields(const SourceSettings& s) {
    return std::tie(s.language, s.premium_skin, s.animated_waves, s.watermark, s.seconds, s.graph, s.line_v,
                    s.line_a, s.units, s.show, s.show_setpoints, s.show_status, s.show_regulation,
                    s.show_energy, s.show_supply_details, s.plot_opacity, s.decimals, s.colors, s.background,
                    s.inherit, s.mode, s.follow_source, s.model, s.transport, s.com, s.ip, s.slave);
}

bool same_look(const SourceSettings& a, const SourceSettings& b) {
    return kept_fields(a) == kept_fields(b) && std::equal(a.fonts.begin(), a.fonts.end(), b.fonts.begin(),
                                                          [](const FontSpec& x, const FontSpec& y) {
                                                              return x.face == y.face && x.size == y.size &&
                                                                     x.flags == y.flags;
                                                          });
}

}  // namespace

SharedForegrounds::~SharedForegrounds() {
    std::lock_guard lock(mutex_);
    groups_.clear();
}

SharedForegrounds::Ticket SharedForegrounds::take(std::uint64_t member, SourceSettings look, Reading shown,
                                                  const History& history, Nanos now, bool wait) {
    const std::size_t hash = hash_of(shown, history);
    const Nanos series = history.started_at;
    const Nanos waited_until = steady_now() + longest_wait;

    std::unique_lock lock(mutex_);
    const auto find_group = [&] {
        return std::find_if(groups_.begin(), groups_.end(),
                            [&](const Group& g) { return g.series == series && same_look(g.look, look); });
    };
    auto group = find_group();
    if (group == groups_.end())
        group = groups_.insert(groups_.end(), Group{look, series, {}, {}});
    drop_member(member, &*group);
    auto& members = group->members;
    std::erase_if(members, [&](const Member& m) { return m.id != member && m.seen + member_lifetime < now; });
    const auto self =
        std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.id == member; });
    if (self == members.end())
        members.push_back({member, now});
    else
        self->seen = now;
    if (members.size() < 2)
        group->layers.clear();
    update_sharing();
    if (members.size() < 2)
        return {};

    const auto matching = [&](const std::shared_ptr<SharedForeground>& layer) {
        return layer->hash == hash && same_look(layer->key.settings, look) &&
               same_reading(layer->key.display, shown) && same_history(layer->key.history, history);
    };
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(waited_until));
    for (;;) {
        group = find_group();
        if (group == groups_.end())
            return {};
        const auto found = std::find_if(group->layers.begin(), group->layers.end(), matching);
        if (found == group->layers.end())
            break;
        const std::shared_ptr<SharedForeground> awaited = *found;
        if (awaited->state == SharedForeground::State::drawing && !wait)
            return {nullptr, nullptr, true};
        // Another renderer may be drawing it; a withdrawn one is drawn again.
        while (awaited->state == SharedForeground::State::drawing &&
               finished_.wait_until(lock, deadline) == std::cv_status::no_timeout) {
        }
        if (awaited->state == SharedForeground::State::ready) {
            taken_ += awaited->drawn_by != member;
            return {awaited, nullptr};
        }
        if (awaited->state == SharedForeground::State::drawing)
            return {};
    }

    std::shared_ptr<SharedForeground> layer = new_layer();
    layer->key.settings = std::move(look);
    layer->key.display = std::move(shown);
    layer->key.history = history;
    layer->hash = hash;
    layer->drawn_by = member;
    layer->serial = ++serial_;
    layer->state = SharedForeground::State::drawing;
    group->layers.insert(group->layers.begin(), layer);
    if (group->layers.size() > layers_per_look)
        group->layers.pop_back();
    return {nullptr, std::move(layer)};
}

void SharedForegrounds::finish(const std::shared_ptr<SharedForeground>& layer, bool drawn) {
    {
        std::lock_guard lock(mutex_);
        layer->state = drawn ? SharedForeground::State::ready : SharedForeground::State::withdrawn;
        drawn_ += drawn;
        if (!drawn)
            for (Group& group : groups_)
                std::erase(group.layers, layer);
    }
    finished_.notify_all();
}

void SharedForegrounds::leave(std::uint64_t member) {
    std::lock_guard lock(mutex_);
    drop_member(member, nullptr);
}

SharedForegrounds::Counts SharedForegrounds::counts() const {
    std::lock_guard lock(mutex_);
    Counts counts{0, 0, drawn_, taken_};
    for (const Group& group : groups_)
        counts.held += group.layers.size();
    std::lock_guard spare_lock(spare_mutex_);
    counts.spare = spare_.size();
    return counts;
}

void SharedForegrounds::drop_member(std::uint64_t member, const Group* except) {
    for (Group& group : groups_)
        if (&group != except)
            std::erase_if(group.members, [&](const Member& m) { return m.id == member; });
    std::erase_if(groups_, [&](const Group& group) { return &group != except && group.members.empty(); });
    for (Group& group : groups_)
        if (group.members.size() < 2)
            group.layers.clear();
    update_sharing();
}

void SharedForegrounds::update_sharing() {
    const bool sharing = std::any_of(groups_.begin(), groups_.end(),
                                     [](const Group& group) { return group.members.size() >= 2; });
    std::lock_guard spare_lock(spare_mutex_);
    sharing_ = sharing;
    // With no look shared, nothing is drawn that spare storage would serve.
    if (!sharing_)
        spare_.clear();
}

std::shared_ptr<SharedForeground> SharedForegrounds::new_layer() {
    std::unique_ptr<SharedForeground> layer;
    {
        std::lock_guard lock(spare_mutex_);
        if (!spare_.empty()) {
            layer = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!layer)
        layer = std::make_unique<SharedForeground>();
    return {layer.release(), [this](SharedForeground* done) { recycle(done); }};
}

void SharedForegrounds::recycle(SharedForeground* layer) {
    std::unique_ptr<SharedForeground> owned(layer);
    // A spare keeps storage for pixels, not the blocks of a history that may have ended.
    owned->key.history = {};
    std::lock_guard lock(spare_mutex_);
    if (sharing_ && spare_.size() < spare_layers)
        spare_.push_back(std::move(owned));
}

SharedForegrounds& shared_foregrounds() {
    // Never destroyed: render threads may still let go of layers while the
    // process exits.
    static SharedForegrounds* const shared = new SharedForegrounds;
    return *shared;
}

std::uint64_t new_renderer_id() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

}  // namespace tensimo
