#pragma once

namespace tensimo {

// Whole numbers at or below and at or above x, without the library calls that
// floor and ceil become on processors without rounding instructions (|x| < 2^31).
inline int floor_int(float x) {
    const int t = static_cast<int>(x);
    return t - (x < static_cast<float>(t));
}

inline int ceil_int(float x) {
    const int t = static_cast<int>(x);
    return t + (x > static_cast<float>(t));
}

}  // namespace tensimo
