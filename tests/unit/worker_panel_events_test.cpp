/*
 * Runs readings through a PanelEventWatch and checks which changes come out as events. The watch
 * remembers the last known states between calls, so a result depends on the readings before it.
 * panel_events returns the events of one reading; emit_panel_events hands them, with the input's
 * name, to the global panel_event_sink when one is set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "worker/panel_events.hpp"

namespace tensimo::test {
namespace {

// The steps below fill these fields by position, so their order matters. The defaults describe a
// valid reading with the output on and no trip.
struct State {
    bool valid = true;
    bool known = true;
    bool on = true;
    Regulation regulation = Regulation::unknown;
    Protection protection = Protection::none;
};

Reading reading_of(const State& s) {
    Reading r;
    r.valid = s.valid;
    r.output_known = s.known;
    r.output_on = s.on;
    r.panel.regulation = s.regulation;
    r.panel.protection = s.protection;
    return r;
}

// The steps share one watch and must stay in this order. The first known state counts as a change,
// so step 0 tells both output and regulation. CC, told at step 2, is remembered through the
// unknown regulation of the trip, so step 9 tells only the output. The untripped reading at step 9
// also lets the same trip be told again at step 10.
TEST(WorkerPanelEvents, EachChangeIsToldOnce) {
    struct Step {
        State state;
        std::vector<PanelEvent> expected;
    };
    const PanelEvent on{"OutputChanged", "outputOn", "true"};
    const PanelEvent off{"OutputChanged", "outputOn", "false"};
    const PanelEvent cv{"RegulationChanged", "regulation", "CV"};
    const PanelEvent cc{"RegulationChanged", "regulation", "CC"};
    const PanelEvent ocp{"ProtectionTripped", "protection", "OCP"};
    const std::vector<Step> steps = {
        {{true, true, true, Regulation::cv}, {on, cv}},
        {{true, true, true, Regulation::cv}, {}},
        {{true, true, true, Regulation::cc}, {cc}},
        {{true, true, true, Regulation::cc}, {}},
        // Tripped: the output goes off, the regulation becomes unknown (no event).
        {{true, true, false, Regulation::unknown, Protection::ocp}, {off, ocp}},
        {{true, true, false, Regulation::unknown, Protection::ocp}, {}},
        // Lost readings and an unknown output forget nothing.
        {{false, false, false}, {}},
        {{true, false, false, Regulation::unknown, Protection::ocp}, {}},
        {{true, true, false, Regulation::unknown, Protection::ocp}, {}},
        // On again in CC: the output changes, the regulation did not.
        {{true, true, true, Regulation::cc}, {on}},
        {{true, true, false, Regulation::unknown, Protection::ocp}, {off, ocp}},
        // Switched off by us: no trip.
        {{true, true, true, Regulation::cv}, {on, cv}},
        {{true, true, false, Regulation::unknown, Protection::none}, {off}},
    };
    PanelEventWatch watch;
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(panel_events(watch, reading_of(steps[i].state)), steps[i].expected) << "step " << i;
}

// The sink captures nothing, so what it receives is gathered in this global.
std::vector<std::string> told;
void record(const char* type, obs_data_t* data) {
    told.push_back(std::string(type) + " " + obs_data_get_json(data));
}

TEST(WorkerPanelEvents, TheSinkGetsTheInputNameAndTheNewState) {
    told.clear();
    PanelEventWatch watch;
    emit_panel_events("", watch, reading_of({true, true, true, Regulation::cc}));
    EXPECT_TRUE(told.empty()) << "no sink, nothing sent, and the change is still counted";
    panel_event_sink = record;
    emit_panel_events("", watch, reading_of({true, true, false, Regulation::unknown, Protection::ovp}));
    // Taken off before the ASSERT below, which would leave the test on failure with the sink still
    // set for later tests.
    panel_event_sink = nullptr;
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("OutputChanged"), std::string::npos);
    // The event holds the text "false", but the sink's data has a JSON boolean, hence no quotes
    // around the value; the protection stays a quoted string.
    EXPECT_NE(told[0].find("\"outputOn\":false"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("\"inputName\":\"\""), std::string::npos) << told[0];
    EXPECT_NE(told[1].find("ProtectionTripped"), std::string::npos);
    EXPECT_NE(told[1].find("\"protection\":\"OVP\""), std::string::npos) << told[1];
}

}  // namespace
}  // namespace tensimo::test
