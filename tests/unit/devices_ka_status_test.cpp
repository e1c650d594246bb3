/*
 * Checks how a KORAD status reply becomes a KaStatus and how a run of them becomes a verdict on
 * whether a protection tripped. The first test decodes single replies, each independent of the
 * others. The second feeds decoded replies in order through one TripWatch per case, because a trip
 * shows only as a change between reads, together with whether we sent an output command in
 * between.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/korad/ka_status.hpp"

namespace tensimo::test {
namespace {

TEST(DevicesKaStatus, DecodesEveryBitOfTheByte) {
    struct Case {
        const char* model;
        std::string reply;
        // False unless the reply holds exactly one status byte, line end aside. `on` is then false
        // too, so `on` alone cannot tell an output that is off from an unreadable reply.
        bool known;
        bool on;
        Regulation regulation;
        bool ocp;
        bool ovp;
        bool trusted;
    };
    // The rows use 0x40 for output on, 0x01 for CV, 0x20 for OCP and 0x80 for OVP. So 0x61 = 0x40
    // + 0x20 + 0x01 reads as on, CV, OCP armed, while 0x5F adds only the ignored bits 0x02 to 0x10
    // to 0x41.
    const std::vector<Case> cases = {
        {"KA3005P", "\x41", true, true, Regulation::cv, false, false, true},
        {"KA3005P", "\x40\r\n", true, true, Regulation::cc, false, false, true},
        {"KA3005P", "\x61", true, true, Regulation::cv, true, false, true},
        {"KA3005P", "\xC0", true, true, Regulation::cc, false, true, true},
        {"KA3010PS", "\xE1", true, true, Regulation::cv, true, true, true},
        // With the output off the regulation bit is not shown.
        {"KA3005P", "\x01", true, false, Regulation::unknown, false, false, true},
        {"KA3005PS", "\xA0", true, false, Regulation::unknown, true, true, true},
        // Bits that mean nothing here change nothing.
        {"KA3005P", "\x5F", true, true, Regulation::cv, false, false, true},
        // A model the table does not hold is a clone: its protection bits are not trusted.
        {"KA6003P", "\x61", true, true, Regulation::cv, true, false, false},
        {"KA3005P", "", false, false, Regulation::unknown, false, false, false},
        {"KA3005P", "\x41\x41", false, false, Regulation::unknown, false, false, false},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the raw bytes, most of which would be unreadable in a failure
        // message.
        SCOPED_TRACE(std::string(c.model) + " " + testing::PrintToString(c.reply));
        const KaStatus s = decode_ka_status(supply_model(c.model), c.reply);
        EXPECT_EQ(s.output.known, c.known);
        EXPECT_EQ(s.output.on, c.on);
        EXPECT_EQ(s.regulation, c.regulation);
        EXPECT_EQ(s.ocp_enabled, c.ocp);
        EXPECT_EQ(s.ovp_enabled, c.ovp);
        EXPECT_EQ(s.protection_bits_trusted, c.trusted);
    }
}

// Each step is one status read; `ours` marks an output command of ours just before it.
TEST(DevicesKaStatus, TellsATripFromAnOutputSwitchedOff) {
    struct Step {
        // An all-zero status has to be built as std::string(1, '\0'): a literal would end at the
        // zero byte and give an empty reply, which decodes as unknown instead of off.
        std::string reply;
        bool ours;
        Protection expected;
    };
    struct Case {
        const char* name;
        const char* model;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"OCP armed, output drops by itself",
         "KA3005P",
         {{"\x61", false, Protection::none},
          {"\x20", false, Protection::ocp},
          {"\x20", false, Protection::ocp},
          {"\x61", false, Protection::none}}},
        {"OVP armed", "KA3005P", {{"\xC1", false, Protection::none}, {"\x80", false, Protection::ovp}}},
        {"both armed: kind unknown",
         "KA3005P",
         {{"\xE1", false, Protection::none}, {"\xA0", false, Protection::unknown_kind}}},
        {"our own OFF is no trip",
         "KA3005P",
         {{"\x61", false, Protection::none},
          {"\x20", true, Protection::none},
          {"\x20", false, Protection::none}}},
        {"nothing armed: the front panel's switch",
         "KA3005P",
         {{"\x41", false, Protection::none}, {std::string(1, '\0'), false, Protection::none}}},
        {"off from the start",
         "KA3005P",
         {{"\x20", false, Protection::none}, {"\x20", false, Protection::none}}},
        {"clone: only that a protection tripped",
         "KA6003P",
         {{"\x61", false, Protection::none}, {"\x20", false, Protection::unknown_kind}}},
        {"trip stays over an unreadable status, ends when on again",
         "KA3005P",
         {{"\x61", false, Protection::none},
          {"\x20", false, Protection::ocp},
          {"??", false, Protection::ocp},
          {"\x61", true, Protection::none}}},
        {"a command of ours is taken by one read only",
         "KA3005P",
         {{"\x61", true, Protection::none},
          {"\x61", false, Protection::none},
          {"\x20", false, Protection::ocp}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case but kept across its steps, since the verdict depends on earlier
        // reads.
        TripWatch watch;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Only ever sets the flag, so clearing it is left to observe_ka_status. Assigning
            // step.ours directly would reset it at each step and hide a command that outlives its
            // one read, which the last case looks for.
            watch.our_command = watch.our_command || step.ours;
            EXPECT_EQ(observe_ka_status(watch, decode_ka_status(supply_model(c.model), step.reply)),
                      step.expected)
                << "step " << i;
        }
    }
}

}  // namespace
}  // namespace tensimo::test
