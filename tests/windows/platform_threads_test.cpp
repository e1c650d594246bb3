// Thread names and priority, and the wall clock, through the Win32 API.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <windows.h>

#include "platform/clock.hpp"
#include "platform/thread_name.hpp"
#include "platform/thread_priority.hpp"

namespace tensimo {
namespace {

TEST(WindowsThreads, NameIsWhatDebuggersRead) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get_description = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get_description == nullptr)
        GTEST_SKIP() << "this system keeps no thread names";
    std::wstring seen;
    std::thread([&] {
        name_current_thread("tensimo-render");
        PWSTR description = nullptr;
        if (SUCCEEDED(get_description(GetCurrentThread(), &description)) && description != nullptr) {
            seen = description;
            LocalFree(description);
        }
    }).join();
    EXPECT_EQ(seen, L"tensimo-render");
}

TEST(WindowsThreads, PriorityDropsOneStepBelowNormalAndNeverRises) {
    int after_normal = 0, after_lowest = 0;
    std::thread([&] {
        lower_current_thread_priority();
        lower_current_thread_priority();  // a second call stays where the first left it
        after_normal = GetThreadPriority(GetCurrentThread());
    }).join();
    std::thread([&] {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
        lower_current_thread_priority();
        after_lowest = GetThreadPriority(GetCurrentThread());
    }).join();
    EXPECT_EQ(after_normal, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(after_lowest, THREAD_PRIORITY_LOWEST);
}

TEST(WindowsClock, WallClockIsMillisecondsSince1970) {
    const auto system_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = system_ms();
    const std::int64_t ours = wall_clock_ms();
    const std::int64_t after = system_ms();
    EXPECT_GE(ours, before - 1);
    EXPECT_LE(ours, after + 1);
}

}  // namespace
}  // namespace tensimo
