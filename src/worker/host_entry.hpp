#pragma once

// Every call the host makes into the module goes through `host_entry`: a C++
// exception that crossed into libobs (a C library) would abort OBS and whatever it
// streams or records. A failing call is logged with the entry's name and ends as if
// it had done nothing; each entry leaves the source as it was until the step that
// failed (settings are assigned whole, threads are started last), so the source
// carries on with what it had.

#include <atomic>
#include <exception>
#include <utility>

namespace tensimo {

// Tests make a chosen entry fail by throwing from here; called first in every entry,
// on whichever thread the host calls it.
inline std::atomic<void (*)(const char* entry)> host_entry_probe = nullptr;

void log_host_entry_failure(const char* entry, const char* reason) noexcept;

template <typename Result, typename Action>
Result host_entry_or(const char* entry, Result fallback, Action&& action) noexcept {
    try {
        if (const auto probe = host_entry_probe.load())
            probe(entry);
        return std::forward<Action>(action)();
    } catch (const std::exception& error) {
        log_host_entry_failure(entry, error.what());
    } catch (...) {
        log_host_entry_failure(entry, "an unknown exception");
    }
    return fallback;
}

template <typename Action>
void host_entry(const char* entry, Action&& action) noexcept {
    host_entry_or(entry, true, [&] {
        std::forward<Action>(action)();
        return true;
    });
}

}  // namespace tensimo
