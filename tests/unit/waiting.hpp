#pragma once

#include <sys/syscall.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "wait_until.hpp"

namespace tensimo::test {

// Whether a thread of this process is asleep in the kernel waiting for the mutex:
// a futex wait on the mutex's own word, as /proc shows the thread's current system
// call. This tells for certain that another thread is stuck behind a lock the test
// holds, where a pause could only guess.
template <typename Mutex>
bool someone_waits_for(Mutex& mutex) {
    const auto word = reinterpret_cast<std::uintptr_t>(mutex.native_handle());
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream call(task.path() / "syscall");
        long number = -1;
        std::string first_argument;
        if (call >> number >> first_argument && number == SYS_futex &&
            std::stoull(first_argument, nullptr, 16) == word)
            return true;
    }
    return false;
}

}  // namespace tensimo::test
