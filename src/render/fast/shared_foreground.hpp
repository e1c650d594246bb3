#pragma once

#include <condition_variable>
#include <list>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/canvas.hpp"
#include "render/fast/snapshot.hpp"

namespace tensimo {

// A Foreground layer finished by one render thread for all whose frames show
// the same picture. Once published it is never written again.
struct SharedForeground {
    RenderSnapshot key;  // drawn from this alone: look_of, shown_of and the history
    std::size_t hash = 0;
    std::uint64_t drawn_by = 0;  // the renderer that draws it
    std::uint64_t serial = 0;    // unique among the layers handed out
    // Premultiplied, the rows above `extent` only.
    PixelBuffer layer;
    std::vector<PixelRect> drawn;  // where it holds texts and marks above `extent`
    int extent = 0;                // the rows from here down are the Foreground alone
    PixelBuffer below;             // those rows in straight alpha, ready for the frame
    // The serial of a layer whose `below` differs from this one's only in the
    // rows flagged here (from `extent` down); 0 when not known.
    std::uint64_t follows = 0;
    std::vector<char> changed_below;

    // Guarded by the mutex of the SharedForegrounds that handed it out: the
    // pixels above are read only once it is ready.
    enum class State { drawing, ready, withdrawn };
    State state = State::drawing;
};

// The Foreground layers that render threads of one look share (see the .cpp).
class SharedForegrounds {
public:
    // What take() answers: a finished layer, or one that the caller draws and
    // then hands to finish(), or neither, when the caller draws for itself.
    // `busy` tells that another renderer is drawing the layer still, when the
    // caller chose not to wait for it.
    struct Ticket {
        std::shared_ptr<const SharedForeground> ready;
        std::shared_ptr<SharedForeground> to_draw;
        bool busy = false;
    };

    // `member` names the caller's renderer; a look is shared once two renderers draw it.
    // The layer is drawn from `look` and `shown` (the source's settings and reading
    // as the look draws them: look_of and shown_of) and the history.
    // A layer that another renderer is drawing is waited for (a while at most)
    // only when `wait` holds.
    Ticket take(std::uint64_t member, SourceSettings look, Reading shown, const History& history, Nanos now,
                bool wait = true);
    // Publishes a layer from take() once drawn, or withdraws it (drawn false).
    void finish(const std::shared_ptr<SharedForeground>& layer, bool drawn);
    // The renderer is gone.
    void leave(std::uint64_t member);

    // Layers held for looks at the moment, storage kept for new ones, and
    // how many were drawn for sharing and taken finished from another
    // renderer so far.
    struct Counts {
        std::size_t held = 0;
        std::size_t spare = 0;
        std::uint64_t drawn = 0;
        std::uint64_t taken = 0;
    };
    Counts counts() const;

    ~SharedForegrounds();

private:
    struct Member {
        std::uint64_t id = 0;
        Nanos seen = 0;
    };
    struct Group {
        SourceSettings look;
        Nanos series = 0;  // when the history drawn began: which supply's readings these are
        std::vector<Member> members;
        std::vector<std::shared_ptr<SharedForeground>> layers;  // newest first
    };

    void drop_member(std::uint64_t member, const Group* except);
    std::shared_ptr<SharedForeground> new_layer();
    void recycle(SharedForeground* layer);
    // Notes whether any look is shared now; spare storage goes when none is.
    void update_sharing();

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::list<Group> groups_;
    std::uint64_t serial_ = 0;
    std::uint64_t drawn_ = 0;
    std::uint64_t taken_ = 0;

    mutable std::mutex spare_mutex_;
    std::vector<std::unique_ptr<SharedForeground>> spare_;
    bool sharing_ = false;  // guarded by spare_mutex_
};

// The one set of shared layers of the module's render threads.
SharedForegrounds& shared_foregrounds();

// A name for a new renderer, unique in the process.
std::uint64_t new_renderer_id();

}  // namespace tensimo
