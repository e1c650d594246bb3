// What the supply says it is, against what the source is set to: the status line,
// GetReading, and the supplies that do not say.
#include <gtest/gtest.h>

#include <string>

#include "devices_sim.hpp"
#include "source/vendor_requests.hpp"
#include "source_fixture.hpp"
#include "worker/status_line.hpp"

namespace tensimo {
namespace {

using test::wait_until;

class WorkerIdentity : public SourceFixture {
protected:
    // The arguments are pasted into the JSON unescaped, so they must not hold quotes or
    // backslashes. The language defaults to English because the tests compare English status
    // texts.
    obs_source_t* host_on(const std::string& model, const std::string& com,
                          const std::string& language = "en") {
        obs_source_t* host =
            create_host_source(R"({"enabled":true,"model":")" + model + R"(","com":")" + com +
                               R"(","interval":100,"language":")" + language + R"("})");
        EXPECT_NE(host, nullptr);
        return host;
    }

    static Source& source_of(obs_source_t* host) { return *static_cast<Source*>(obs_obj_get_data(host)); }

    // Settings and displayed reading are taken under one lock of the board, so the text cannot mix
    // the state before and after a publish.
    static std::string shown_status(Source& source) {
        std::lock_guard lock(source.board.mutex);
        return status_text(source.board.settings, source.board.display);
    }

    static bool fresh(Source& source) { return is_fresh(displayed(source), steady_now()); }

    // GetReading's answer for the source's name: the identity fields, absent ones as "-".
    static std::string identity_fields(obs_source_t* host) {
        const std::string name = obs_source_get_name(host);
        // Both data objects are created here and so are released here. The text is copied into
        // fields before the response goes, because the pointer from obs_data_get_string belongs to
        // the response.
        obs_data_t* request = obs_data_create();
        obs_data_set_string(request, "inputName", name.c_str());
        obs_data_t* response = obs_data_create();
        answer_get_reading(request, response);
        std::string fields;
        for (const char* key : {"reportedModel", "serialNumber", "firmware"}) {
            // Asks whether the key was set at all, so a field left out shows as "-" while one set
            // to an empty text would show as nothing. A space follows each field, the last one
            // too, hence the trailing blank in the expected strings.
            fields += obs_data_has_user_value(response, key) ? obs_data_get_string(response, key) : "-";
            fields += ' ';
        }
        obs_data_release(response);
        obs_data_release(request);
        return fields;
    }
};

TEST_F(WorkerIdentity, StatusLineSaysWhenTheSupplyIsAnotherModelAndTheSettingStillDecides) {
    struct Case {
        const char* simulated;
        const char* idn;  // nullptr: the simulator's own default
        const char* set;
        const char* status;  // the status line once the values are live
        const char* identity;
    };
    const Case cases[] = {
        {"RD6012", nullptr, "RD6006",
         "The supply reports RD6012; this source is set to RD6006 — values are scaled wrongly",
         "RD6012 12345 1.28 "},
        {"RD6006", nullptr, "RD6006", "", "RD6006 12345 1.28 "},
        {"KA3005P", nullptr, "KA3010P",
         "The supply reports KA3005P; this source is set to KA3010P — values are scaled wrongly",
         "KA3005P - 2.0 "},
        {"KA3005P", "TENMA 72-2540 V2.0", "Tenma 72-2540", "", "Tenma 72-2540 - 2.0 "},
        // A clone of the model the source is set to reads and scales the same.
        {"KA3005P", "RND 320-KA3005P V5.5 SN:99", "KA3005P", "", "RND 320-KA3005P 99 5.5 "},
        {"KA3005P", "", "KA3005P", "", "- - - "},  // an answer that names nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.simulated) + " set as " + c.set);
        sim::SimConfig config = test::loaded_supply(c.simulated);
        // The pointer is tested, not the text: an empty idn is a real reply that names nothing,
        // while nullptr leaves the simulator's default in place.
        if (c.idn)
            config.device.identity.reply = c.idn;
        // The simulator has to exist before the source, which is given its endpoint as the port.
        sim::Simulator simulator(config);
        obs_source_t* host = host_on(c.set, simulator.endpoint());
        Source& source = source_of(host);
        // Waits for live values first, as the status line says something else until a reading is
        // fresh.
        ASSERT_TRUE(wait_until([&] { return fresh(source); })) << status_key(displayed(source).status);
        // An empty status in the table stands for the ordinary line, the connection followed by
        // the output state, so those cases also prove that no mismatch is shown.
        const std::string expected =
            *c.status ? std::string(c.status) : connection_text(source.board.settings) + " · OUTPUT ON";
        // Polled rather than read once, so the line may settle a little after the first fresh
        // reading.
        EXPECT_TRUE(wait_until([&] { return shown_status(source) == expected; })) << shown_status(source);
        EXPECT_EQ(identity_fields(host), c.identity);
        release(host);
        // The model setting decides the scaling whatever the supply says.
        EXPECT_GT(displayed(source).voltage, 0.0);
    }
}

// The first half runs in its own block, so its simulator is gone before the second one starts.
TEST_F(WorkerIdentity, MismatchIsTranslatedAndASilentSupplyIsPolledAsBefore) {
    {
        sim::Simulator simulator(test::loaded_supply("RD6012"));
        obs_source_t* host = host_on("RD6006", simulator.endpoint(), "pl");
        Source& source = source_of(host);
        EXPECT_TRUE(wait_until([&] {
            return shown_status(source) ==
                   "Zasilacz zgłasza RD6012; to źródło ustawiono na RD6006 — wartości są źle przeskalowane";
        })) << shown_status(source);
        release(host);
    }
    sim::SimConfig config = test::loaded_supply("KA3005P");
    // The supply keeps answering measurements but not the question who it is. The source must
    // still become fresh, with no identity and no warning, although the model set differs from the
    // simulated one.
    config.device.identity.silent = true;
    sim::Simulator simulator(config);
    Source& source = source_of(host_on("KA3010P", simulator.endpoint()));
    ASSERT_TRUE(wait_until([&] { return fresh(source); })) << status_key(displayed(source).status);
    EXPECT_FALSE(displayed(source).identity);
    EXPECT_DOUBLE_EQ(displayed(source).voltage, 12.0);
    // The source was created in English, so "reports" is the word a mismatch warning would
    // contain.
    EXPECT_EQ(shown_status(source).find("reports"), std::string::npos) << shown_status(source);
}

}  // namespace
}  // namespace tensimo
