#include "host_environment.hpp"

#include <cstdlib>
#include <filesystem>

#include <mutex>

#include <obs.h>
#include <util/base.h>

#include "module/module.hpp"

namespace tensimo::test {

namespace {

std::mutex log_mutex;
std::vector<std::string> log_lines;

// Keeps every line for the tests to inspect; shows warnings and errors only.
void capture_log(int level, const char* format, va_list args, void*) {
    char line[4096];
    vsnprintf(line, sizeof line, format, args);
    {
        std::lock_guard lock(log_mutex);
        log_lines.emplace_back(line);
    }
    if (level <= LOG_WARNING)
        fprintf(stderr, "%s\n", line);
}

}  // namespace

void clear_log() {
    std::lock_guard lock(log_mutex);
    log_lines.clear();
}

int count_logged(const std::string& text) {
    std::lock_guard lock(log_mutex);
    int count = 0;
    for (const std::string& line : log_lines)
        count += line.find(text) != std::string::npos;
    return count;
}

void HostEnvironment::SetUp() {
    base_set_log_handler(capture_log, nullptr);
    // Keep libobs' own configuration out of the user's home.
    const auto home = std::filesystem::temp_directory_path() / "tensimo-unit-home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(obs_startup("pl-PL", nullptr, nullptr))
        << "libobs did not start (is an X display available?)";
    ASSERT_TRUE(module_load());
}

void HostEnvironment::TearDown() {
    module_unload();
    obs_shutdown();
}

}  // namespace tensimo::test
