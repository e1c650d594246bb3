#pragma once

#include <gtest/gtest.h>

namespace tensimo::test {

// Starts the real libobs once for the test program (locale pl-PL), loads the
// translation table and registers the source type, and shuts it all down at the end.
class HostEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Starts video output, needed by tests that read frames back from a source.
bool start_video(int width, int height);

}  // namespace tensimo::test
