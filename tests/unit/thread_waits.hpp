#pragma once

// Which threads of this process are blocked, read from /proc: a thread waiting
// for a mutex that another holds sits in futex() with the mutex's address as
// its first argument, which is how a test knows, without guessing a time, that
// a thread has reached the lock it holds for it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tensimo::test {

// True when some thread of this process is in futex() on this address.
inline bool some_thread_waits_on(const void* address) {
    constexpr long futex_call = 202;  // x86-64
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(task.path() / "syscall");
        std::string line;
        if (!std::getline(file, line))
            continue;
        std::istringstream fields(line);
        long call = -1;
        std::string first;
        if (!(fields >> call >> first) || call != futex_call)
            continue;
        if (std::stoull(first, nullptr, 16) == reinterpret_cast<std::uintptr_t>(address))
            return true;
    }
    return false;
}

}  // namespace tensimo::test
