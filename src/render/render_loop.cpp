#include "render/render_loop.hpp"

#include "source/source.hpp"

namespace tensimo {

// Until frames are drawn, the thread only follows revisions so that it never spins.
void render_loop(Source& source) {
    std::unique_lock lock(source.mutex);
    std::uint64_t drawn = 0;
    while (!source.stop) {
        drawn = source.revision;
        source.wake.wait(lock, [&] { return source.stop || source.revision != drawn; });
    }
}

}  // namespace tensimo
