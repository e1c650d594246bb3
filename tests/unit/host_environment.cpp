#include "host_environment.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <obs.h>
#include <util/base.h>

#include "module/module.hpp"
#include "captured_log.hpp"
#include "ui_thread.hpp"
#include "wait_until.hpp"

namespace tensimo::test {

namespace {

CapturedLog captured_log("");

// Keeps every line for the tests to inspect; shows warnings and errors only.
void capture_log(int level, const char* format, va_list args, void*) {
    captured_log.add(level, format, args);
}

UiThread ui_thread;

}  // namespace

std::uint64_t ui_tasks_done() { return ui_thread.done(); }

void on_ui_thread(const std::function<void()>& work) {
    ui_thread.queue([](void* param) { (*static_cast<const std::function<void()>*>(param))(); },
                    const_cast<std::function<void()>*>(&work), true);
}

void clear_log() { captured_log.clear(); }

int count_logged(const std::string& text) { return captured_log.count(text); }

void HostEnvironment::SetUp() {
    base_set_log_handler(capture_log, nullptr);
    // Keep libobs' own configuration out of the user's home.
    const auto home = std::filesystem::temp_directory_path() / "tensimo-unit-home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // A busy X server now and then refuses one of many connections made at once
    // ("Unable to open X display"); the display is there, so the start is tried again.
    started_ = wait_until([] { return obs_startup("pl-PL", nullptr, nullptr); });
    if (!started_) {
        std::string logged;
        for (const std::string& line : captured_log.lines())
            logged += "\n  " + line;
        FAIL() << "libobs did not start (is an X display available?); it logged:" << logged;
    }
    ui_thread.start();
    obs_set_ui_task_handler(
        [](obs_task_t task, void* param, bool wait) { ui_thread.queue(task, param, wait); });
    ASSERT_TRUE(module_load());
}

void HostEnvironment::TearDown() {
    if (!started_)
        return;
    module_unload();
    ui_thread.stop();
    obs_shutdown();
}

}  // namespace tensimo::test
