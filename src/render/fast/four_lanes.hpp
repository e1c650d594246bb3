#pragma once

// Four floats or ints side by side in the compiler's vector types, for the
// painters' inner loops that work four samples or edges at once. Each lane
// does what the scalar code does, so results stay the same to the bit; a true
// comparison is -1 in its lane.

#include <cstdint>
#include <cstring>

namespace tensimo {

using FourFloats = float __attribute__((vector_size(16)));
using FourInts = std::int32_t __attribute__((vector_size(16)));
static_assert(sizeof(FourFloats) == 4 * sizeof(float) && sizeof(FourInts) == sizeof(FourFloats));

inline FourFloats four_at(const float* values) {
    FourFloats v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

// Whether all four lanes of a comparison hold, read as two 64-bit words.
inline bool all_four(FourInts holds) {
    std::uint64_t words[2];
    static_assert(sizeof words == sizeof holds);
    std::memcpy(words, &holds, sizeof words);
    return (words[0] & words[1]) == ~std::uint64_t{0};
}

// floor_int and ceil_int (whole_numbers.hpp) lane by lane, from one conversion.
inline void floor_and_ceil(FourFloats x, FourInts& floor, FourInts& ceil) {
    const FourInts t = __builtin_convertvector(x, FourInts);
    const FourFloats back = __builtin_convertvector(t, FourFloats);
    floor = t + (x < back);
    ceil = t - (x > back);
}

}  // namespace tensimo
