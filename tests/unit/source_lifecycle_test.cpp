/*
 * Takes sources through creation, update, showing, following, unload and destruction in the real
 * host, and checks what each step leaves in the registries, the board and the shared view. A main
 * source's reading goes through publish into its board and its view; a follower's worker looks the
 * view up by id and puts the result on its own board, where displayed reads it. Tests that need
 * exact counts or a reading set by hand stop the source's threads first; the others leave them
 * running and poll. The host may finish a destroy later, so a test waits for the source to leave
 * the live list before it relies on that.
 */
#include <gtest/gtest.h>

#include "host_environment.hpp"
#include "module/module.hpp"
#include "source/host_compat.hpp"
#include "source/registry.hpp"
#include "source_fixture.hpp"
#include "worker/publish.hpp"
#include "worker/view_directory.hpp"

namespace tensimo {
namespace {

using test::wait_until;

// Both texts are compared whole with what status_key returns, so a change of wording in the module
// has to be repeated here.
constexpr const char* unavailable = "Źródło pomiarów niedostępne";
constexpr const char* choose_main = "Wybierz główne źródło z połączeniem do zasilacza";

// Adds only the braces. Nothing is escaped, so a quote or backslash inside a value must arrive
// already escaped.
std::string settings_json(const std::string& members) { return "{" + members + "}"; }

// Compares addresses and does not look inside the source, so it can be asked about one that is
// already destroyed. A later source may get the same address: wait for the old one to go before
// creating the next, or the answer may be about the wrong one.
bool is_live(const Source* source) {
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.live_sources_mutex);
    return std::find(r.live_sources.begin(), r.live_sources.end(), source) != r.live_sources.end();
}

class Lifecycle : public SourceFixture {};

// Two sources, of which one is destroyed, tell the removal of a single entry from the emptying of
// the whole registry.
TEST_F(Lifecycle, SourcesJoinTheRegistriesAndLeaveThemOnDestroy) {
    obs_source_t* a = create_host_source(R"({"language":"en"})");
    obs_source_t* b = create_host_source("{}");
    auto* first = static_cast<Source*>(obs_obj_get_data(a));
    auto* second = static_cast<Source*>(obs_obj_get_data(b));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->ids.id, second->ids.id);
    EXPECT_FALSE(first->ids.id.empty());
    EXPECT_TRUE(is_live(first) && is_live(second));
    // This shared pointer keeps the view in memory after its source is gone, so that its alive
    // flag can still be read at the end.
    const std::shared_ptr<SharedView> view = find_shared_view(first->ids.id).view;
    ASSERT_EQ(view, first->view);
    EXPECT_NE(first->hotkeys.toggle, OBS_INVALID_HOTKEY_ID);
    for (obs_hotkey_id id : first->hotkeys.presets)
        EXPECT_NE(id, OBS_INVALID_HOTKEY_ID);

    // Copied while the source exists; after the release, first serves only as an address to look
    // for.
    const std::string id = first->ids.id;
    release(a);  // the host may finish destroying on a task thread of its own
    EXPECT_TRUE(wait_until([&] { return !is_live(first); }));
    // There is no wait here: by the time a source has left the live list, its id must have stopped
    // resolving.
    EXPECT_EQ(find_shared_view(id).view, nullptr);
    {
        std::lock_guard lock(view->mutex);
        EXPECT_FALSE(view->alive) << "a follower still holding the view sees its source gone";
    }
    EXPECT_TRUE(is_live(second));
}

TEST_F(Lifecycle, OwnIdIsKeptInTheSettingsAndRenewedForDuplicates) {
    obs_source_t* original = create_host_source("{}");
    const std::string id = static_cast<Source*>(obs_obj_get_data(original))->ids.id;
    // The host hands out a new reference to the settings, which has to be released once the JSON
    // is copied.
    obs_data_t* saved = obs_source_get_settings(original);
    const std::string saved_json = obs_data_get_json(saved);
    obs_data_release(saved);
    if (saved_json.find(id) == std::string::npos)
        GTEST_SKIP() << "the host has source uuids of its own";

    // The original is still live and holds the saved id, so a second source made from the same
    // settings has to get another one.
    obs_source_t* duplicate = create_host_source(saved_json);
    EXPECT_NE(static_cast<Source*>(obs_obj_get_data(duplicate))->ids.id, id);
    const Source* original_source = static_cast<Source*>(obs_obj_get_data(original));
    release(original);
    // Without this wait the original could still hold its id, and the reloaded source would be
    // treated as one more duplicate.
    ASSERT_TRUE(wait_until([&] { return !is_live(original_source); }));
    obs_source_t* reloaded = create_host_source(saved_json);
    EXPECT_EQ(static_cast<Source*>(obs_obj_get_data(reloaded))->ids.id, id)
        << "the id survives save and reload";
}

// The settings as the host stores them with the scene collection.
std::string stored_settings(obs_source_t* s) {
    // Saving also runs the source's save callback, so what comes back includes anything that
    // callback writes into the settings.
    obs_data_t* saved = obs_save_source(s);
    obs_data_t* settings = obs_data_get_obj(saved, "settings");
    // The text belongs to the settings object, so it is copied into a string before the references
    // are released.
    std::string json = obs_data_get_json(settings);
    obs_data_release(settings);
    obs_data_release(saved);
    return json;
}

// The properties dialog's Defaults button, or a remote client replacing the
// settings, clears every key: the id the followers name must survive it.
TEST_F(Lifecycle, OwnIdSurvivesAResetOfTheSettings) {
    struct Case {
        const char* what;
        bool host_runs_update;
    };
    // The id has two ways back into cleared settings: the task an update queues for the UI thread,
    // and the save callback. The second case runs no update, so only the save can restore it.
    for (const Case c : {Case{"reset, then update", true}, Case{"reset, saved before any update", false}}) {
        SCOPED_TRACE(c.what);
        obs_source_t* main = create_host_source("{}");
        const std::string id = static_cast<Source*>(obs_obj_get_data(main))->ids.id;
        if (stored_settings(main).find(id) == std::string::npos)
            GTEST_SKIP() << "the host has source uuids of its own";

        obs_data_t* settings = obs_source_get_settings(main);
        obs_data_clear(settings);
        if (c.host_runs_update) {
            // Counted before the update, because its task may finish before the wait begins; a
            // count taken afterwards could then wait for a task that never comes.
            const std::uint64_t tasks = test::ui_tasks_done();
            static_cast<Source*>(obs_obj_get_data(main))->update(settings);
            EXPECT_TRUE(wait_until([&] { return test::ui_tasks_done() > tasks; }));
            EXPECT_EQ(std::string(obs_data_get_string(settings, own_id_key)), id)
                << "the live id is written back on the host's UI thread";
        }
        obs_data_release(settings);

        // Saved, then loaded again: the main source comes back under its id.
        const std::string saved = stored_settings(main);
        EXPECT_NE(saved.find(id), std::string::npos) << saved;
        const Source* gone = static_cast<Source*>(obs_obj_get_data(main));
        release(main);
        // The reload below must find the id free, or it would get a new one as a duplicate does.
        ASSERT_TRUE(wait_until([&] { return !is_live(gone); }));
        obs_source_t* reloaded = create_host_source(saved);
        EXPECT_EQ(static_cast<Source*>(obs_obj_get_data(reloaded))->ids.id, id);
        release(reloaded);
    }
}

// Hotkeys the host holds for this source.
int hotkeys_of(obs_source_t* s) {
    // Carries the source looked for and the running count through the single pointer that the
    // enumeration passes to its callback.
    struct Search {
        obs_source_t* source;
        int found = 0;
    } search{s};
    obs_enum_hotkeys(
        [](void* data, obs_hotkey_id, obs_hotkey_t* key) {
            auto& q = *static_cast<Search*>(data);
            // The type is tested before the cast, since the registerer is a weak source reference
            // only for hotkeys that a source registered.
            if (obs_hotkey_get_registerer_type(key) == OBS_HOTKEY_REGISTERER_SOURCE &&
                obs_weak_source_references_source(
                    static_cast<obs_weak_source_t*>(obs_hotkey_get_registerer(key)), q.source))
                ++q.found;
            // Returning false would end the enumeration at this key and leave the count short.
            return true;
        },
        &search);
    return search.found;
}

TEST_F(Lifecycle, FailedConstructionLeavesNothingBehind) {
    // Static, so that the probe can reach both without capturing anything.
    static Source* failing = nullptr;
    static std::string failing_id;
    Source::construction_probe = [](Source& source) {
        failing = &source;
        failing_id = source.ids.id;
        throw std::runtime_error("probe");
    };
    obs_source_t* s = create_host_source("{}");
    // Cleared before the first assertion: a failed ASSERT leaves the test at once, and the probe
    // would then break the sources of later tests.
    Source::construction_probe = nullptr;
    ASSERT_NE(s, nullptr) << "the host keeps a source without data";
    EXPECT_EQ(obs_obj_get_data(s), nullptr);
    ASSERT_NE(failing, nullptr);
    // The object is gone by now; its old address is only compared with the list.
    EXPECT_FALSE(is_live(failing));
    EXPECT_EQ(hotkeys_of(s), 0);
    EXPECT_FALSE(failing_id.empty());
    EXPECT_EQ(find_shared_view(failing_id).view, nullptr) << "the view of a failed source no longer resolves";

    obs_source_t* healthy = create_host_source("{}");
    // A source that constructs normally shows that the search does find hotkeys, so the zero above
    // means that they were removed.
    EXPECT_EQ(hotkeys_of(healthy), 8);
}

TEST_F(Lifecycle, UpdateRaisesTheGenerationAndDropsAPendingRequest) {
    obs_source_t* s = create_host_source("{}");
    Source& source = *static_cast<Source*>(obs_obj_get_data(s));
    source.shutdown();  // keep the worker from taking the request
    {
        std::lock_guard lock(source.board.mutex);
        source.inbox.pending = ControlRequest{};
    }
    source.inbox.busy = true;
    // Read inside a lambda so that the lock ends with it and is not still held when the updates
    // below change the board.
    const std::uint64_t revision = [&] {
        std::lock_guard lock(source.board.mutex);
        return source.board.revision;
    }();
    update_host(s, R"({"interval":500})");
    update_host(s, R"({"interval":600,"language":"en"})");
    // An absolute count, so it also requires that creating the source raises nothing. The revision
    // may have moved during creation and is therefore compared with the value read before: two
    // updates, two steps.
    EXPECT_EQ(source.board.settings_generation, 2u);
    EXPECT_FALSE(source.inbox.busy);
    std::lock_guard lock(source.board.mutex);
    EXPECT_FALSE(source.inbox.pending.has_value());
    EXPECT_EQ(source.board.revision, revision + 2);
    EXPECT_EQ(source.board.settings.interval, 600);
    EXPECT_EQ(source.board.settings.language, "en");
}

TEST_F(Lifecycle, ShowAndHideSwitchVisibilityAndRedraw) {
    // With the threads stopped, show and hide are all that moves the revision, so the exact
    // difference of 2 can be expected.
    Source& source = create_idle_source("{}");
    const auto revision = [&] {
        std::lock_guard lock(source.board.mutex);
        return source.board.revision;
    };
    const std::uint64_t before = revision();
    source.show();
    EXPECT_TRUE(source.board.visible);
    source.hide();
    EXPECT_FALSE(source.board.visible);
    EXPECT_EQ(revision(), before + 2);
}

TEST_F(Lifecycle, HotkeyDescriptionsFollowTheLanguage) {
    obs_source_t* s = create_host_source(R"({"language":"en"})");
    Source& source = *static_cast<Source*>(obs_obj_get_data(s));
    const auto descriptions = [&] {
        // Collects the hotkeys of the whole host by id. An id that is not registered gives an
        // empty text below, which fails the comparison.
        std::map<obs_hotkey_id, std::string> found;
        obs_enum_hotkeys(
            [](void* data, obs_hotkey_id id, obs_hotkey_t* key) {
                (*static_cast<std::map<obs_hotkey_id, std::string>*>(data))[id] =
                    obs_hotkey_get_description(key);
                return true;
            },
            &found);
        return found;
    };
    auto english = descriptions();
    EXPECT_EQ(english[source.hotkeys.toggle], "Power supply — START / STOP");
    EXPECT_EQ(english[source.hotkeys.presets[0]], "Preset 1 — 1 V / 1 A");
    EXPECT_EQ(english[source.hotkeys.presets[5]], "Preset 6 — 20 V / 5 A");
    update_host(s, R"({"language":"pl"})");
    auto polish = descriptions();
    EXPECT_EQ(polish[source.hotkeys.toggle], "Zasilacz — START / STOP");
    EXPECT_EQ(polish[source.hotkeys.presets[3]], "Nastawa 4 — 12 V / 3 A");
}

TEST_F(Lifecycle, WorkerPublishesTheOffState) {
    Source& source = create_source(R"({"enabled":false,"interval":50})");
    ASSERT_TRUE(wait_until([&] { return status_key(displayed(source).status) == status_key(Status{}); }));
    EXPECT_FALSE(displayed(source).valid);
    // The off state has to reach the shared view as well, since that is where followers read it.
    std::lock_guard lock(source.view->mutex);
    EXPECT_EQ(status_key(source.view->reading.status), status_key(Status{}));
}

TEST_F(Lifecycle, UnloadStopsEverySourceAndALaterDestroyIsHarmless) {
    obs_source_t* a = create_host_source(R"({"enabled":true,"interval":50})");
    obs_source_t* b = create_host_source(R"({"interval":50})");
    // The reference stays usable after the unload, which stops the source but leaves the object to
    // the host until the releases below.
    Source& first = *static_cast<Source*>(obs_obj_get_data(a));
    module_unload();
    EXPECT_TRUE(first.board.stop);
    // A thread that can no longer be joined has been joined already, so the unload did wait for it
    // to end.
    EXPECT_FALSE(first.worker_thread.joinable());
    EXPECT_FALSE(first.render_thread.joinable());
    EXPECT_EQ(first.hotkeys.toggle, OBS_INVALID_HOTKEY_ID);
    // The fixture's release also takes the source off its list, so TearDown does not release it a
    // second time.
    release(a);
    release(b);
    EXPECT_TRUE(wait_until([&] { return !is_live(&first); }));
}

// Following: a follower shows what its main source published, or says why not.
class Follow : public SourceFixture {
protected:
    // A main source with a valid reading and a recorded history, published by hand.
    Source& main_with_data() {
        // Idle, so that no worker replaces the reading published below with the result of its own
        // attempt to connect.
        Source& main = create_idle_source(R"({"enabled":true})");
        Reading r;
        r.valid = true;
        r.voltage = 12.5;
        r.current = 0.25;
        r.output_known = r.output_on = true;
        r.status = {StatusKind::connected, "KA3005P · COM3"};
        History h;
        h.append(r);
        // One call fills both the main's own board and the view that followers read. The history
        // holds the single sample appended above, which the follower's test counts.
        publish(main.board, *main.view, r, h);
        return main;
    }

    // The short interval makes the worker look at its main again soon, so the waits end quickly.
    // The id goes into the JSON as it is.
    Source& follower_of(const std::string& id, bool enabled = true) {
        return create_source(settings_json(std::string("\"enabled\":") + (enabled ? "true" : "false") +
                                           ",\"interval\":50,\"follow_source\":\"" + id + "\""));
    }
};

TEST_F(Follow, FollowerShowsTheMainSourcesReadingAndHistory) {
    Source& main = main_with_data();
    Source& follower = follower_of(main.ids.id);
    ASSERT_TRUE(wait_until([&] { return displayed(follower).valid; }));
    EXPECT_DOUBLE_EQ(displayed(follower).voltage, 12.5);
    EXPECT_EQ(displayed(follower).color_codes[0], "#ED777B");
    std::lock_guard lock(follower.board.mutex);
    EXPECT_EQ(follower.board.history.samples.size(), 1u);
    EXPECT_TRUE(follower.board.history.recording);
}

TEST_F(Follow, FollowerExplainsWhyItHasNothing) {
    Source& main = main_with_data();
    Source& follower = follower_of(main.ids.id);
    // The follower must have data of its own on show before it is followed, so that the refusal
    // below comes from its being a follower and not from its being empty.
    ASSERT_TRUE(wait_until([&] { return displayed(follower).valid; }));

    Source& second = follower_of(follower.ids.id);
    EXPECT_TRUE(wait_until([&] { return status_key(displayed(second).status) == choose_main; }))
        << "following a follower";

    Source& disabled = follower_of(main.ids.id, false);
    EXPECT_TRUE(wait_until([&] { return status_key(displayed(disabled).status) == unavailable; }))
        << "reception off";

    Source& missing = follower_of("no-such-source");
    EXPECT_TRUE(wait_until([&] { return status_key(displayed(missing).status) == unavailable; }));

    // A source's id is known only once it exists, so following itself has to be set up by an
    // update.
    obs_source_t* self_host = create_host_source(R"({"enabled":true,"interval":50})");
    Source& self = *static_cast<Source*>(obs_obj_get_data(self_host));
    update_host(self_host, settings_json("\"follow_source\":\"" + self.ids.id + "\""));
    EXPECT_TRUE(wait_until([&] { return status_key(displayed(self).status) == unavailable; }))
        << "following itself";
}

// The stored settings as the host's UI thread sees them: that is where the
// module edits them, so reading them anywhere else would race with the edit.
std::string stored_settings_on_ui_thread(obs_source_t* s) {
    // Lives on this thread's stack, which works because the call below does not return until the
    // task has run.
    struct Request {
        obs_source_t* source;
        std::string json;
    } request{s, {}};
    obs_queue_task(
        OBS_TASK_UI,
        [](void* param) {
            auto& r = *static_cast<Request*>(param);
            r.json = stored_settings(r.source);
        },
        &request, true);
    return request.json;
}

// A scene saved on a host without source uuids names its main source by our own id;
// on a newer host the main answers to that id too (what source_identity gives it
// there, set by hand since this host has no uuids), and the follower's setting is
// rewritten to the host id so the next save keeps it.
TEST_F(Follow, FollowerNamingItsMainByAnOlderHostsIdIsRenamedToTheHostId) {
    Source& main = main_with_data();
    const std::string older_id = "id-from-an-older-host";
    // The view is taken out and entered again under two ids, so that a lookup by either one finds
    // the same view.
    withdraw_view(main.view);
    publish_view({main.ids.id, older_id}, main.view);
    Source& follower = follower_of(older_id);
    ASSERT_TRUE(wait_until([&] { return displayed(follower).valid; }));
    EXPECT_DOUBLE_EQ(displayed(follower).voltage, 12.5);
    // The rewrite comes some time after the first reading, hence the second wait. The text
    // searched for has no space after the colon, as in the host's compact JSON.
    EXPECT_TRUE(wait_until([&] {
        return stored_settings_on_ui_thread(follower.source)
                   .find("\"follow_source\":\"" + main.ids.id + "\"") != std::string::npos;
    })) << stored_settings_on_ui_thread(follower.source);
}

TEST_F(Follow, FollowerOfADestroyedSourceShowsItUnavailable) {
    obs_source_t* main_host = create_host_source(R"({"enabled":true,"interval":50})");
    Source& main = *static_cast<Source*>(obs_obj_get_data(main_host));
    Source& follower = follower_of(main.ids.id);
    // Any status that is not empty ends this wait; which one the main reaches does not matter,
    // only that the follower shows something before the main goes.
    ASSERT_TRUE(wait_until([&] {
        return status_key(displayed(follower).status) == "Brak odpowiedzi zasilacza" ||
               status_key(displayed(follower).status) == "Oczekiwanie na ponowne połączenie" ||
               !status_key(displayed(follower).status).empty();
    }));
    // The main reference must not be used after this; the follower has to notice the loss through
    // the view directory or the view itself.
    release(main_host);
    EXPECT_TRUE(wait_until([&] { return status_key(displayed(follower).status) == unavailable; }));
    EXPECT_FALSE(displayed(follower).valid);
}

}  // namespace
}  // namespace tensimo
