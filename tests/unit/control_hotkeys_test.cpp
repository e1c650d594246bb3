/*
 * Presses the button that assigns the preset hotkeys and checks which keys libobs then holds and
 * which note the rebuilt property sheet shows. Hotkey bindings are shared by the whole process, so
 * each test first waits until none are left, and the helpers read the full table and pick out one
 * source's preset ids. The cases cover a first and a repeated press, keys held elsewhere, a second
 * source, and a source that follows another.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "control/hotkeys.hpp"
#include "source_fixture.hpp"

namespace tensimo {
namespace {

using test::wait_until;

constexpr std::uint32_t ctrl_alt = INTERACT_CONTROL_KEY | INTERACT_ALT_KEY;
constexpr const char* assigned_note =
    "Ctrl+Alt+1…6 assigned. Change keys: OBS → Settings → Hotkeys → Preset 1…6. F12 is unchanged.";
constexpr const char* taken_note =
    "Ctrl+Alt+1…6 are used by another source or function. Choose your own hotkeys in OBS settings.";

// Builds the libobs key name, so 1 gives OBS_KEY_1; only a single digit forms a valid name.
obs_key_t digit_key(int digit) { return obs_key_from_name(("OBS_KEY_" + std::to_string(digit)).c_str()); }

using Bindings = std::map<obs_hotkey_id, std::vector<obs_key_combination_t>>;

// Maps each hotkey id to its combinations. An id without a binding gets no entry, which
// presets_unbound relies on.
Bindings all_bindings() {
    Bindings found;
    obs_enum_hotkey_bindings(
        [](void* data, size_t, obs_hotkey_binding_t* binding) {
            (*static_cast<Bindings*>(data))[obs_hotkey_binding_get_hotkey_id(binding)].push_back(
                obs_hotkey_binding_get_key_combination(binding));
            // Returning true makes libobs go on to the next binding; false would end the
            // enumeration early.
            return true;
        },
        &found);
    return found;
}

void bind(obs_hotkey_id id, std::uint32_t modifiers, obs_key_t key) {
    obs_key_combination_t combination{modifiers, key};
    // Loading replaces the bindings the hotkey had before, so it ends up with just this one.
    obs_hotkey_load_bindings(id, &combination, 1);
}

// The "bind_presets" button of the source's property sheet, pressed the way the host does.
class PresetBinding : public SourceFixture {
protected:
    // The host destroys released sources on its own thread, so keys bound in an
    // earlier test may linger for a moment.
    void SetUp() override {
        // A key left over from an earlier test could be taken for a conflict and change the note.
        ASSERT_TRUE(wait_until([] { return all_bindings().empty(); }));
    }

    obs_source_t* english_source() { return create_host_source(R"({"language":"en"})"); }
    static Source& source_of(obs_source_t* s) { return *static_cast<Source*>(obs_obj_get_data(s)); }

    // Presses the button; returns whether the host must rebuild the sheet, and the
    // preset note the rebuilt sheet shows.
    static std::pair<bool, std::string> press_bind(obs_source_t* s) {
        // The first sheet is only for the press. The note is read from a second one, built
        // afterwards, and copied into a string before that sheet and its description are
        // destroyed.
        obs_properties_t* sheet = obs_source_properties(s);
        const bool refresh = obs_property_button_clicked(obs_properties_get(sheet, "bind_presets"), s);
        obs_properties_destroy(sheet);
        sheet = obs_source_properties(s);
        const std::string note = obs_property_description(obs_properties_get(sheet, "preset_info"));
        obs_properties_destroy(sheet);
        return {refresh, note};
    }

    // Each preset hotkey bound to exactly Ctrl+Alt and its digit.
    static bool presets_bound(Source& source) {
        Bindings bindings = all_bindings();
        for (int preset = 0; preset < 6; ++preset) {
            // Preset 0 belongs to digit 1, and so on up to preset 5 and digit 6. For an unbound
            // id, operator[] adds an empty list to this local copy, and the size check then fails.
            const std::vector<obs_key_combination_t>& keys = bindings[source.hotkeys.presets[preset]];
            if (keys.size() != 1 || keys[0].modifiers != ctrl_alt || keys[0].key != digit_key(preset + 1))
                return false;
        }
        return true;
    }

    static bool presets_unbound(Source& source) {
        Bindings bindings = all_bindings();
        for (obs_hotkey_id id : source.hotkeys.presets)
            if (bindings.contains(id))
                return false;
        return true;
    }
};

TEST_F(PresetBinding, BindsCtrlAlt1To6AndAgainOnTheSameSource) {
    obs_source_t* s = english_source();
    Source& source = source_of(s);
    // The second press finds the source's own keys from the first. They must not count as taken,
    // and each preset must still have one binding, not two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto [refresh, note] = press_bind(s);
        EXPECT_TRUE(refresh) << attempt;
        EXPECT_NE(note.find(assigned_note), std::string::npos) << note;
        EXPECT_TRUE(presets_bound(source)) << attempt;
    }
    EXPECT_FALSE(all_bindings().contains(source.hotkeys.toggle)) << "START/STOP is never bound here";
}

TEST_F(PresetBinding, KeysHeldElsewhereAreAConflictUnlessTheModifiersDiffer) {
    struct Case {
        const char* what;
        std::function<void(Source& own, Source& other)> occupy;
        bool conflict;
    };
    // This hotkey belongs to no source and stands for a function of the host, so releasing the
    // sources does not clear its key.
    obs_hotkey_id frontend = obs_hotkey_register_frontend(
        "tensimo.test.frontend", "test", [](void*, obs_hotkey_id, obs_hotkey_t*, bool) {}, nullptr);
    // An equal combination is a conflict whoever holds it, even the source's own START/STOP. One
    // modifier more, one fewer, or a digit outside 1 to 6 is not.
    const Case cases[] = {
        {"another source's presets",
         [](Source&, Source& other) { bind(other.hotkeys.presets[0], ctrl_alt, digit_key(1)); }, true},
        {"this source's START/STOP on Ctrl+Alt+1",
         [](Source& own, Source&) { bind(own.hotkeys.toggle, ctrl_alt, digit_key(1)); }, true},
        {"a host function on Ctrl+Alt+6", [&](Source&, Source&) { bind(frontend, ctrl_alt, digit_key(6)); },
         true},
        {"Ctrl+Alt+Shift+1 elsewhere",
         [](Source&, Source& other) {
             bind(other.hotkeys.toggle, ctrl_alt | INTERACT_SHIFT_KEY, digit_key(1));
         },
         false},
        {"Ctrl+1 elsewhere",
         [](Source&, Source& other) { bind(other.hotkeys.toggle, INTERACT_CONTROL_KEY, digit_key(1)); },
         false},
        {"Ctrl+Alt+7 elsewhere",
         [](Source&, Source& other) { bind(other.hotkeys.toggle, ctrl_alt, digit_key(7)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        obs_source_t* own = english_source();
        obs_source_t* other = english_source();
        c.occupy(source_of(own), source_of(other));
        const auto [refresh, note] = press_bind(own);
        EXPECT_TRUE(refresh);
        EXPECT_NE(note.find(c.conflict ? taken_note : assigned_note), std::string::npos) << note;
        // A conflict must leave all six presets unbound, even if only one key was taken, as with
        // Ctrl+Alt+6 alone.
        EXPECT_EQ(c.conflict ? presets_unbound(source_of(own)) : presets_bound(source_of(own)), true);
        // Zero bindings clear the host key; otherwise the wait below would never find the table
        // empty.
        obs_hotkey_load_bindings(frontend, nullptr, 0);
        release(own);
        release(other);
        ASSERT_TRUE(wait_until([] { return all_bindings().empty(); }))
            << "released sources unbind their keys";
    }
    obs_hotkey_unregister(frontend);
}

TEST_F(PresetBinding, SecondSourceFindsTheKeysTakenByTheFirst) {
    obs_source_t* first = english_source();
    obs_source_t* second = english_source();
    ASSERT_NE(press_bind(first).second.find(assigned_note), std::string::npos);
    // The refusal also asks for a rebuild of the sheet, because the note has changed.
    const auto [refresh, note] = press_bind(second);
    EXPECT_TRUE(refresh);
    EXPECT_NE(note.find(taken_note), std::string::npos) << note;
    EXPECT_TRUE(presets_unbound(source_of(second)));
    EXPECT_TRUE(presets_bound(source_of(first)));
}

TEST_F(PresetBinding, FollowerBindsNothingAndKeepsItsSheet) {
    obs_source_t* main_source = english_source();
    // The main source's id is put into the settings as follow_source, which makes the new source a
    // follower.
    obs_source_t* follower =
        create_host_source(R"({"language":"en","follow_source":")" + source_of(main_source).ids.id + R"("})");
    Source& source = source_of(follower);
    const auto [refresh, note] = press_bind(follower);
    EXPECT_FALSE(refresh);
    EXPECT_TRUE(presets_unbound(source));
    // The inbox is read under the board's mutex. The note must still be the initial one, so the
    // press stored neither the assigned nor the taken message.
    std::lock_guard lock(source.board.mutex);
    EXPECT_EQ(source.inbox.preset_info, initial_preset_info);
}

}  // namespace
}  // namespace tensimo
