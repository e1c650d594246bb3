#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "types/shared_view.hpp"
#include "types/source_ids.hpp"

namespace tensimo {

// The views that live sources publish for their followers, listed under the ids
// followers know them by. A source enters when it starts and leaves before its
// threads are joined; a follower's worker looks its main source up every cycle.
// Callers that also hold the module's list of live sources take that lock first.
void publish_view(const SourceIds& ids, const std::shared_ptr<SharedView>& view);
void withdraw_view(const std::shared_ptr<SharedView>& view);

// The published view of the source that a follow setting names, if that source
// still lives (null view otherwise).
FoundView find_shared_view(std::string_view name);

// How many views are listed, for checks that sources leave nothing behind.
std::size_t published_view_count();

}  // namespace tensimo
