// Thread names and priority, and the wall clock, through the Win32 API.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <windows.h>

#include "platform/clock.hpp"
#include "platform/thread_name.hpp"
#include "platform/thread_priority.hpp"

namespace tensimo {
namespace {

// Checks names, priorities and clocks against the system's own answers rather than against the
// wrappers under test. Each naming or priority check runs on a short-lived thread, so the test
// runner's thread keeps its name and priority, and results come back through captured locals that
// are read only after join(). The clock checks use std::chrono and separate calendar arithmetic as
// the reference.
TEST(WindowsThreads, NameIsWhatDebuggersRead) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time, so the program still starts where kernel32 lacks the function.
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
            // The system allocates the description, so it is copied into `seen` first and then
            // freed here.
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
        // Lowest lies under below-normal, so setting below-normal blindly would raise this thread.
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
    // A millisecond of slack on either side allows for the two clocks being read or rounded
    // differently.
    EXPECT_GE(ours, before - 1);
    EXPECT_LE(ours, after + 1);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_since_1970(int year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int year_of_era = year - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the year is 1969, era 4, year of era 369 and day of era 135080: 584388 +
    // 135080 - 719468 = 0.
    return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

// Whatever the machine's zone, the local text less its offset is the instant given.
TEST(WindowsClock, LocalTimeTextNamesTheSameInstant) {
    for (const std::int64_t unix_ms :
         {std::int64_t{1'700'000'000'123}, std::int64_t{1'719'835'200'999}, std::int64_t{-1}}) {
        const std::string text = local_iso8601(unix_ms);
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0, off_h = 0, off_m = 0;
        char sign = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &year, &month, &day,
                              &hour, &minute, &second, &millis, &sign, &off_h, &off_m),
                  10)
            << text;
        ASSERT_TRUE(sign == '+' || sign == '-') << text;
        const std::int64_t offset_s = (sign == '-' ? -1 : 1) * (off_h * 3600 + off_m * 60);
        const std::int64_t local_s =
            days_since_1970(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
        // For -1 the text shows 999 ms of the second before the epoch: -1 * 1000 + 999 = -1.
        EXPECT_EQ((local_s - offset_s) * 1000 + millis, unix_ms) << text;
    }
}

}  // namespace
}  // namespace tensimo
