#include "properties/boolean_lists.hpp"

#include "platform/dynamic_symbol.hpp"

namespace tensimo {
namespace {

#if LIBOBS_API_MAJOR_VER >= 30
constexpr int boolean_format = OBS_COMBO_FORMAT_BOOL;
#else
constexpr int boolean_format = OBS_COMBO_FORMAT_STRING + 1;  // its value on the hosts that have it
#endif

BooleanListCalls find_host_calls() {
    // A host older than the format never reports it; the symbols confirm a newer one.
    if (obs_get_version() < MAKE_SEMANTIC_VERSION(29, 1, 0))
        return {};
    return {
        reinterpret_cast<decltype(BooleanListCalls::item)>(find_loaded_symbol("obs_property_list_item_bool")),
        reinterpret_cast<decltype(BooleanListCalls::add)>(find_loaded_symbol("obs_property_list_add_bool"))};
}

}  // namespace

const BooleanListCalls* boolean_list_calls(int list_format) {
    static const BooleanListCalls calls = find_host_calls();
    if (list_format != boolean_format || !calls.item || !calls.add)
        return nullptr;
    return &calls;
}

}  // namespace tensimo
