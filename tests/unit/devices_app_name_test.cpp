/*
 * Pins down the names both channels are found under: a fixed prefix, then 16 hex digits of a hash
 * of the account id, with a suffix for the control channel. The directory comes from the
 * environment, with /tmp as the fallback.
 */
#include <gtest/gtest.h>

#include "bridge_app_sim.hpp"
#include "devices/app/bridge.hpp"

namespace tensimo {
namespace {

using test::ScopedEnvironment;

// Expected names come from `printf '%s' <account> | sha256sum`, first 16 digits in upper case.
TEST(BridgePipeName, IsTheDigestPrefixOfTheAccountId) {
    EXPECT_EQ(bridge_pipe_name_for("S-1-22-1-1000"), "Tensimo.Obs.86625C1332A9128A");
    EXPECT_EQ(bridge_pipe_name_for("S-1-22-1-0"), "Tensimo.Obs.49FEFE11712F109B");
    EXPECT_EQ(bridge_pipe_name_for("S-1-5-21-1004336348-1177238915-682003330-512"),
              "Tensimo.Obs.EFBCF4BA3519DFA2");
}

TEST(BridgePipeName, UsesTheUnixAccountOfTheProcess) {
    std::string uid = test::shell_output("id -u");
    ASSERT_FALSE(uid.empty());
    // The check above must come first, as pop_back on an empty string is undefined.
    uid.pop_back();  // line feed
    EXPECT_EQ(bridge_pipe_name(), bridge_pipe_name_for("S-1-22-1-" + uid));
    EXPECT_EQ(bridge_control_pipe_name(), bridge_pipe_name() + ".Control");
}

TEST(BridgePipeName, ChannelsLiveInTheRuntimeDirectoryOrTmp) {
    {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1234");
        EXPECT_EQ(bridge_pipe_path(), "/run/user/1234/" + bridge_pipe_name());
        EXPECT_EQ(bridge_control_pipe_path(), "/run/user/1234/" + bridge_pipe_name() + ".Control");
    }
    // Null and empty values both lead to /tmp. The cast gives both list elements one type, without
    // which the loop would not compile.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", unset);
        EXPECT_EQ(bridge_pipe_path(), "/tmp/" + bridge_pipe_name());
        EXPECT_EQ(bridge_control_pipe_path(), "/tmp/" + bridge_pipe_name() + ".Control");
    }
}

}  // namespace
}  // namespace tensimo
