// Translation of any text in any language setting. Texts from outside (the app's
// status) reach 64 KiB; the fuzzer may ask for its text repeated up to that size,
// so texts of thousands of lines come within reach of short inputs.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <string>

#include "fuzz_support.hpp"
#include "i18n/translate.hpp"

namespace {

using tensimo::fuzz::require;

constexpr std::size_t longest_text = 65536;
constexpr std::array<const char*, 9> languages = {"pl", "en", "uk", "vi", "fr", "es", "auto", "ua", ""};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tensimo::fuzz::quiet_host_log();
    tensimo::load_translations("pl-PL");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string language =
        input.ConsumeBool() ? languages[input.ConsumeIntegralInRange<std::size_t>(0, languages.size() - 1)]
                            : input.ConsumeRandomLengthString(8);
    // Most runs take the text once; a few repeat it up to 2^16 times (a long run costs milliseconds).
    const auto scale = input.ConsumeIntegral<std::uint8_t>();
    const std::size_t repeats = scale < 239 ? 1 : std::size_t{1} << (scale - 239);
    const std::string piece = input.ConsumeRemainingBytesAsString();
    std::string text = piece;
    for (std::size_t copies = 1; copies < repeats && text.size() + piece.size() <= longest_text; ++copies)
        text += piece;

    const std::string translated = tensimo::translate(language, text);
    require(!translated.empty() || text.empty(), "a text never translates to nothing");
    const std::string code = tensimo::resolve_language(language);
    require(std::ranges::find(tensimo::language_codes, code) != std::end(tensimo::language_codes),
            "a language setting resolves to a language of the table");
    return 0;
}
