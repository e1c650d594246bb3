#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tensimo::test {

// Starts the real libobs once for the test program (locale pl-PL), loads the
// translation table and registers the source type, and shuts it all down at the end.
class HostEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

void clear_log();
// How many tasks the module's host UI queue has run so far.
std::uint64_t ui_tasks_done();
// How many logged lines contain the text.
int count_logged(const std::string& text);

}  // namespace tensimo::test
