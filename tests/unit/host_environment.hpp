#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tensimo::test {

// Starts the real libobs once for the test program (locale pl-PL), loads the
// translation table and registers the source type, and shuts it all down at the end.
class HostEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    bool started_ = false;
};

void clear_log();
// How many tasks the module's host UI queue has run so far.
std::uint64_t ui_tasks_done();
// Runs `work` on the host's UI thread after every task queued before it, and
// waits for it: settings objects the module edits there are read there too.
void on_ui_thread(const std::function<void()>& work);
// How many logged lines contain the text.
int count_logged(const std::string& text);

}  // namespace tensimo::test
