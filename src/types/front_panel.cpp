/*
 * Maps each enum value to a string literal, so the returned pointer stays valid for the whole run
 * and nobody frees it.
 */
#include "types/front_panel.hpp"

namespace tensimo {

const char* regulation_name(Regulation r) {
    switch (r) {
        case Regulation::cv:
            return "CV";
        case Regulation::cc:
            return "CC";
        case Regulation::unknown:
            break;
    }
    return "";
}

const char* protection_name(Protection p) {
    switch (p) {
        case Protection::none:
            return "none";
        case Protection::ovp:
            return "OVP";
        case Protection::ocp:
            return "OCP";
        case Protection::unknown_kind:
            return "protection";
        case Protection::not_reported:
            break;
    }
    // Also reached by a value outside the enum, so a caller gets an empty text and not null.
    return "";
}

}  // namespace tensimo
