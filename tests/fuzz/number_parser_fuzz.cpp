// The number parser on any device reply: it gives a finite number that the C
// library reads the same way from the same text, or one of its two messages.

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "devices/bus.hpp"
#include "fuzz_support.hpp"

using tensimo::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = tensimo::fuzz::as_text(data, size);
    double value = 0;
    try {
        value = tensimo::parse_number(reply);
    } catch (const std::runtime_error& failure) {
        const std::string message = failure.what();
        require(message == "Brak pomiaru" || message == "Nieprawidłowy pomiar",
                "refusals carry a message key");
        return 0;
    }
    require(std::isfinite(value), "an accepted number is finite");
    // Whatever was accepted is one number and blanks: strtod reads all of it, to the same value.
    const std::string text(reply);
    require(text.find('\0') == std::string::npos, "an accepted reply holds no NUL byte");
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    require(expected == value, "the value is the one strtod reads");
    const std::string_view rest(end, static_cast<std::size_t>(text.c_str() + text.size() - end));
    require(rest.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos, "nothing but blanks follows");
    return 0;
}
