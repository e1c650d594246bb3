#pragma once

// What libobs logs, kept for the test hosts (Linux and Windows) to read; warnings
// and errors are also shown on the standard error, after the given prefix.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <util/base.h>

namespace tensimo::test {

class CapturedLog {
public:
    explicit CapturedLog(const char* shown_prefix) : shown_prefix_(shown_prefix) {}

    void add(int level, const char* format, va_list args) {
        char line[4096];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        }
        if (level <= LOG_WARNING)
            std::fprintf(stderr, "%s%s\n", shown_prefix_, line);
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    int count(const std::string& text) {
        std::lock_guard lock(mutex_);
        int found = 0;
        for (const std::string& line : lines_)
            found += line.find(text) != std::string::npos;
        return found;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    const char* shown_prefix_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace tensimo::test
