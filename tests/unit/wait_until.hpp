#pragma once

// Waiting for a condition, with nothing but the standard library, so the Windows
// test program shares it.
#include <chrono>
#include <thread>

namespace tensimo::test {

// How long a test waits for something that must happen. Generous on purpose: the
// tests share two cores with builds and run under ThreadSanitizer, so running out
// of patience means "this never happens", not "this was slow".
inline constexpr std::chrono::milliseconds patience = std::chrono::seconds(20);

// Checks the condition every few milliseconds until it holds or the limit passes;
// true when it held.
template <typename Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = patience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the condition holds at every check during the whole window. Meant for
// "nothing more happens": start it only after a sign that what came before has
// happened, so that a slow machine cannot make the window look quiet.
template <typename Condition>
bool holds_throughout(Condition&& condition, std::chrono::milliseconds window) {
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end) {
        if (!condition())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace tensimo::test
