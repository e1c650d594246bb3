/*
 * Runs the unit tests inside a host environment that GoogleTest owns.
 */
#include <gtest/gtest.h>

#include "host_environment.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new tensimo::test::HostEnvironment);
    return RUN_ALL_TESTS();
}
