/*
 * Feeds fixed text replies and register arrays to the identity parsers and compares the model,
 * serial and firmware they extract, then looks models up by name to check how clones behave. The
 * parsers return the same spelling of a model name that the lookups take, so "Tenma 72-2540"
 * appears in both the first and the last test. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "devices/korad/korad_protocol.hpp"
#include "types/supply_identity.hpp"
#include "types/supply_models.hpp"

namespace tensimo::test {
namespace {

TEST(TypesSupplyIdentity, ReadsEveryFormOfTheTextReply) {
    struct Case {
        std::string reply;
        // Serial is text, so leading zeros as in "03582463" survive; an empty field means the
        // reply did not give that part.
        std::string model, serial, firmware;
    };
    const Case cases[] = {
        {"KORADKA3005PV2.0", "KA3005P", "", "2.0"},
        {"KORAD KA3005P V5.8 SN:03582463\n", "KA3005P", "03582463", "5.8"},
        {"KORADKA3005PSV5.1\r\n", "KA3005PS", "", "5.1"},
        {"KORAD KA3010P V4.3 SN:1", "KA3010P", "1", "4.3"},
        {"KORADKA3005PV2.0\x06", "KA3005P", "", "2.0"},    // stray byte after the reply
        {"KORADKA3005PV2.0\n\xff", "KA3005P", "", "2.0"},  // and after the line end
        {"TENMA 72-2540 V2.0", "Tenma 72-2540", "", "2.0"},
        {"TENMA72-2710V6.6", "Tenma 72-2710", "", "6.6"},
        {"RND 320-KA3005P V5.5", "RND 320-KA3005P", "", "5.5"},  // not the KA3005P it contains
        {"VELLEMANLABPS3005DV2.0", "Velleman LABPS3005D", "", "2.0"},
        {"VELLEMANPS3005DV2.0", "Velleman PS3005D", "", "2.0"},
        {"S-LS-31 V2.0", "Stamos S-LS-31", "", "2.0"},
        {"KORAD KWR102 V1.0.3 SN:KW0001", "KWR102", "KW0001", "1.0.3"},
        {"KORAD KD3005P V2.0", "", "", "2.0"},  // the family, a model the table does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<SupplyIdentity> identity = korad_identity(c.reply);
        // Must stop here on an empty result, since the lines below dereference the optional; the
        // remaining cases are then not run.
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->model, c.model);
        EXPECT_EQ(identity->serial, c.serial);
        EXPECT_EQ(identity->firmware, c.firmware);
    }
    // These give no identity at all, unlike the KD3005P reply above, which yields one with an
    // empty model.
    for (const char* nothing : {"", "\x06", "12.34", "ERR", "RD6006"})
        EXPECT_FALSE(korad_identity(nothing)) << nothing;
}

TEST(TypesSupplyIdentity, ReadsTheRidenModelRegisters) {
    struct Case {
        std::uint16_t code;
        const char* model;
    };
    // The last digit matters: 60062 is still an RD6006, but 60065 is an RD6006P. An unknown code
    // empties only the model.
    const Case cases[] = {{60061, "RD6006"}, {60062, "RD6006"},  {60065, "RD6006P"},
                          {60121, "RD6012"}, {60125, "RD6012P"}, {60181, "RD6018"},
                          {60241, "RD6024"}, {60301, "RD6030"},  {12345, ""}};
    for (const Case& c : cases) {
        // Serial is high word first: 1 * 65536 + 2 = 65538. Firmware is in hundredths: 128 reads
        // as 1.28.
        const std::array<std::uint16_t, 4> registers{c.code, 0x0001, 0x0002, 128};
        const SupplyIdentity identity = riden_identity(registers);
        EXPECT_EQ(identity.model, c.model) << c.code;
        EXPECT_EQ(identity.serial, "65538");
        EXPECT_EQ(identity.firmware, "1.28");
    }
    // The hundredths keep their zero: 105 is 1.05, not 1.5.
    EXPECT_EQ(riden_identity(std::array<std::uint16_t, 4>{60061, 0, 7, 105}).firmware, "1.05");
}

// Clones are polled, scaled and limited as the model they copy, under their own names.
TEST(TypesSupplyIdentity, ClonesBehaveAsTheModelTheyCopy) {
    for (const char* clone :
         {"Tenma 72-2535", "Tenma 72-2540", "RND 320-KA3005P", "Velleman PS3005D", "Stamos S-LS-31"}) {
        SCOPED_TRACE(clone);
        EXPECT_EQ(supply_model(clone).name, clone);
        EXPECT_EQ(supply_model(clone).family, SupplyFamily::korad);
        EXPECT_EQ(supply_model(clone).line_speed, 9600);
        EXPECT_TRUE(supply_model(clone).output_control);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(korad_query(supply_model(clone), KoradQuery::voltage), "VOUT1?");
        EXPECT_EQ(set_current_command(supply_model(clone), 1.5), "ISET1:1.500");
        EXPECT_TRUE(same_behaviour(clone, "KA3005P"));
        EXPECT_FALSE(same_behaviour(clone, "KA3010P"));
    }
    EXPECT_TRUE(same_behaviour("Tenma 72-2710", "KA3010P"));
    // Two clones match each other through the model both copy.
    EXPECT_TRUE(same_behaviour("Tenma 72-2540", "Velleman LABPS3005D"));
    EXPECT_FALSE(same_behaviour("RD6006", "RD6012"));
    EXPECT_TRUE(same_behaviour("RD6012", "RD6012"));
    EXPECT_FALSE(same_behaviour("KA3005P", "KA3005PS"));
    EXPECT_EQ(supply_model("Tenma 72-2550").max_preset_voltage, 60);
}

}  // namespace
}  // namespace tensimo::test
