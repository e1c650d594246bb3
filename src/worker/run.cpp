#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <obs.h>

#include "control/execute_control.hpp"
#include "devices/poll.hpp"
#include "i18n/translate.hpp"
#include "worker/run.hpp"
#include "worker/status_line.hpp"
#include "worker/connection_identity.hpp"
#include "worker/energy_meter.hpp"
#include "worker/panel_events.hpp"
#include "worker/detect_task.hpp"
#include "worker/display_delay.hpp"
#include "worker/host_settings_task.hpp"
#include "worker/publish.hpp"
#include "worker/view_directory.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr Nanos request_lifetime = 1'499'999'999;
constexpr Nanos held_message_time = 8'000'000'000;
// How long the answer to a key press (a refusal, a failed command) stays on the status line.
constexpr Nanos control_note_time = 4'000'000'000;
constexpr const char* log_language = "en";

std::string host_name(DisplayBoard& board) {
    std::lock_guard lock(board.mutex);
    return board.name;
}

// A refused press, named in the log in English and on the status line in the
// source's language: what was pressed and the one reason.
std::string refusal_text(const PressRefusal& refusal, const std::string& language) {
    return translate(language, refusal.preset < 0 ? messages::toggle_ignored : messages::preset_ignored) +
           ": " + translate(language, refusal.reason);
}

// Rewrites a follow setting that names its main source by the id our module gave it
// on an older host, so the saved scene names it by its host id from now on.
void name_by_host_id(obs_source_t* host_source, const std::string& old_name, const std::string& host_id) {
    edit_settings_on_ui_thread(host_source,
                               [old_name, host_id](obs_source_t* host, obs_data_t* host_settings) {
                                   // The user may have chosen another source in the meantime.
                                   if (obs_data_get_string(host_settings, "follow_source") != old_name)
                                       return;
                                   obs_data_set_string(host_settings, "follow_source", host_id.c_str());
                                   obs_source_update(host, host_settings);
                               });
}

// Copies the followed source's published state, or explains why there is none.
// `renamed` remembers the follow setting last sent for a rewrite, so that the
// cycles until the host applies it do not queue it again.
void follow(const WorkerLinks& self, const SourceSettings& snapshot, Reading& reading, History& history,
            std::string& renamed) {
    const FoundView found = find_shared_view(snapshot.follow_source);
    const std::shared_ptr<SharedView>& followed = found.view;
    if (followed && found.id != snapshot.follow_source && renamed != snapshot.follow_source) {
        renamed = snapshot.follow_source;
        name_by_host_id(self.host, snapshot.follow_source, found.id);
    }
    if (snapshot.enabled && followed && followed != self.view) {
        std::lock_guard lock(followed->mutex);
        if (followed->alive && !followed->is_follower) {
            reading = followed->reading;
            history = followed->history;
        } else {
            reading.valid = false;
            reading.status = {StatusKind::choose_main};
        }
    } else {
        reading.valid = false;
        reading.status = {StatusKind::source_unavailable};
    }
    if (!reading.valid)
        history.recording = false;
}

// Logs a protection trip once, when it is first seen, until the output is on again.
void log_trip_once(DisplayBoard& board, const Reading& reading, bool& logged) {
    if (reading.valid && reading.output_known && reading.output_on)
        logged = false;
    if (!protection_tripped(reading) || logged)
        return;
    logged = true;
    blog(LOG_WARNING, "[tensimo] %s: %s", host_name(board).c_str(),
         translate("en", trip_text(reading.panel.protection)).c_str());
}

// The log says once per connection and reported model that the supply is another model.
void warn_of_mismatch_once(const SourceSettings& snapshot, const Reading& reading, std::string& warned) {
    if (!is_fresh(reading, steady_now()))
        return;
    const std::string reported = mismatched_model(snapshot, reading);
    const std::string key = reported.empty() ? std::string() : reported + "|" + connection_identity(snapshot);
    if (key == warned)
        return;
    warned = key;
    if (!reported.empty())
        blog(LOG_WARNING, "[tensimo] %s", model_mismatch_text("en", reported, snapshot.model).c_str());
}

}  // namespace

void run_worker(const WorkerLinks& links) {
    DisplayBoard& board = links.board;
    ControlInbox& inbox = links.inbox;
    std::shared_ptr<Bus> connection;
    std::string identity;
    Reading reading;
    History working_history;
    Status held_message;
    std::string renamed_follow;
    std::string warned_mismatch;
    Nanos hold_deadline = 0;
    std::string logged_state;
    const auto hold_note = [&](const std::string& text) {
        held_message = {StatusKind::control_note, text};
        hold_deadline = steady_now() + control_note_time;
    };
    EnergyMeter energy;
    bool trip_logged = false;
    PanelEventWatch told;
    // The answer to the read-IP button replaces the status line while it is held,
    // over a fresh reading too: the user just asked for it.
    const auto apply_hold = [&](Reading& shown) {
        shown.status_held = steady_now() < hold_deadline;
        if (shown.status_held)
            shown.status = held_message;
    };
    DisplayDelay delayed;
    // Hands the board what has become old enough, shown now as it was then: its age
    // counts from now, so that a long delay does not make it look stale.
    const auto release_due = [&](const SourceSettings& snapshot) {
        const Nanos delay = ms_to_ns(snapshot.display_delay_ms);
        if (std::optional<DisplayDelay::Entry> due = delayed.take_due(steady_now(), delay)) {
            due->reading.sampled_at += delay;
            publish_shown(board, due->reading, due->history);
        }
    };
    const auto show = [&](const SourceSettings& snapshot, const Reading& shown) {
        if (snapshot.display_delay_ms > 0) {
            publish_newest(board, *links.view, shown, working_history);
            delayed.push(shown, working_history, steady_now());
            release_due(snapshot);
        } else {
            delayed.clear();
            publish(board, *links.view, shown, working_history);
        }
        // Whether a source saves readings is settled when a recording starts.
        if (shown.valid && links.recorder.active())
            links.recorder.offer(shown, status_text(snapshot, shown));
    };

    // Runs a taken request once and logs its outcome, whatever it is; the key
    // presses of the source are accepted again afterwards.
    const auto carry_out = [&](const ControlRequest& taken, const SourceSettings& snapshot,
                               const std::shared_ptr<Bus>& connection, LineLock line_lock) {
        auto still_current = [&] {
            return !board.stop && board.settings_generation == taken.generation &&
                   steady_now() - taken.requested_at <= request_lifetime;
        };
        try {
            if (!connection || !still_current())
                throw std::runtime_error(messages::stale_toggle_cancelled);
            if (taken.preset >= 0)
                request_preset(*connection, snapshot, taken.preset, taken.control_session, still_current,
                               line_lock);
            else
                request_output_toggle(*connection, snapshot, taken.output_was_on, taken.control_session,
                                      still_current, line_lock);
            blog(LOG_INFO, "[tensimo] Control command completed; next read confirms the displayed values");
        } catch (const std::exception& failure) {
            const std::string reason = translate(snapshot.language, failure.what());
            blog(LOG_WARNING, "[tensimo] Control: %s", reason.c_str());
            hold_note(reason);
        }
        inbox.busy = false;
    };

    while (!board.stop) {
        const Nanos cycle_start = steady_now();
        SourceSettings snapshot;
        std::optional<ControlRequest> request;
        std::vector<PressRefusal> refusals;
        {
            std::lock_guard lock(board.mutex);
            snapshot = board.settings;
            request.swap(inbox.pending);
            refusals.swap(inbox.refusals);
        }
        for (const PressRefusal& refusal : refusals) {
            blog(LOG_WARNING, "[tensimo] %s: %s", host_name(links.board).c_str(),
                 refusal_text(refusal, log_language).c_str());
            hold_note(refusal_text(refusal, snapshot.language));
        }

        const std::string next_identity = connection_identity(snapshot);
        if (next_identity != identity) {
            connection.reset();
            working_history = History{};
            reading = Reading{};
            reset_energy(energy);
            identity = next_identity;
        }

        if (request)
            carry_out(*request, snapshot, connection, LineLock::take);

        if (inbox.energy_reset_requested.exchange(false))
            reset_energy(energy);
        const bool read_ip = inbox.read_ip_requested.exchange(false);
        const bool detect = inbox.detect_requested.exchange(false);
        if (!snapshot.follow_source.empty()) {
            connection.reset();
            follow(links, snapshot, reading, working_history, renamed_follow);
        } else if (detect) {
            held_message = detect_and_apply(links.host, snapshot);
            hold_deadline = steady_now() + held_message_time;
        } else if (read_ip) {
            try {
                const std::shared_ptr<Bus> temporary = acquire_bus(snapshot);
                const NetworkAddress address =
                    read_network_address(*temporary, snapshot, [&] { return board.stop.load(); });
                // The host then runs update, so the next cycles use the new address.
                edit_settings_on_ui_thread(links.host,
                                           [address](obs_source_t* host, obs_data_t* host_settings) {
                                               obs_data_set_string(host_settings, "ip", address.ip.c_str());
                                               obs_data_set_int(host_settings, "port", address.port);
                                               obs_source_update(host, host_settings);
                                           });
                held_message = {StatusKind::address_read, address.ip, address.port};
            } catch (const std::exception& failure) {
                held_message = {StatusKind::failure, failure.what()};
            }
            hold_deadline = steady_now() + held_message_time;
        } else if (snapshot.enabled) {
            if (!connection)
                connection = acquire_bus(snapshot);
            auto on_output = [&](bool known, bool on) {
                reading.output_known = known;
                reading.output_on = on;
                if (known && !on)
                    working_history.recording = false;
                reading.status = {StatusKind::output_report, snapshot.model, 0, OutputState{known, on}};
                apply_hold(reading);
                show(snapshot, reading);
            };
            auto on_reading = [&](const Reading& fresh) {
                reading = fresh;
                meter_reading(energy, reading);
                working_history.append(reading);
                apply_hold(reading);
                show(snapshot, reading);
            };
            // A press that arrives while the cycle runs goes out after the exchange on the
            // wire, with the poll's hold on the line, rather than after the whole cycle.
            auto between_exchanges = [&] {
                std::optional<ControlRequest> waiting;
                {
                    std::lock_guard lock(board.mutex);
                    waiting.swap(inbox.pending);
                }
                if (!waiting)
                    return false;
                carry_out(*waiting, snapshot, connection, LineLock::held);
                return true;
            };
            // A source being removed stops at the next quiet moment of the line: the poll
            // and the look at the line's failure see the stop flag while they wait.
            reading = poll(*connection, snapshot, on_output, on_reading, between_exchanges, &board.stop);
            if (board.stop)
                break;
            if (reading.status.kind == StatusKind::reconnect_wait)
                reading.status = recent_failure(*connection, snapshot, &board.stop).value_or(reading.status);
            meter_reading(energy, reading);
            if (reading.valid)
                working_history.append(reading);
        } else {
            connection.reset();
            working_history.recording = false;
            reading.valid = false;
            // The address read from the supply stays until the user acts on it.
            if (reading.status.kind != StatusKind::address_read)
                reading.status = {StatusKind::reception_off};
        }

        warn_of_mismatch_once(snapshot, reading, warned_mismatch);

        // A followed reading already carries its main source's suffix.
        if (reading.valid && snapshot.follow_source.empty())
            reading.status.output = OutputState{reading.output_known, reading.output_on};
        // Each change of the connection's state goes to the host's log once, in English,
        // so a log a user sends in tells what the status line told them.
        if (std::string state = connection_state_text(snapshot, reading, log_language);
            state != logged_state) {
            blog(LOG_INFO, "[tensimo] %s: %s", host_name(links.board).c_str(), state.c_str());
            logged_state = std::move(state);
        }
        apply_hold(reading);
        // A follower shows its main source's supply, whose own worker tells its changes.
        if (snapshot.follow_source.empty()) {
            log_trip_once(links.board, reading, trip_logged);
            emit_panel_events(host_name(links.board), told, reading);
        }

        show(snapshot, reading);

        const Nanos period = ms_to_ns(snapshot.mode == SourceMode::bridge ? 50 : snapshot.interval);
        const Nanos cycle_end = cycle_start + period;
        const auto woken = [&] {
            return board.stop || inbox.pending.has_value() || !inbox.refusals.empty() ||
                   inbox.read_ip_requested || inbox.detect_requested;
        };
        std::unique_lock lock(board.mutex);
        // Until the next cycle, the delayed display gets each reading when it is due.
        for (;;) {
            Nanos until = cycle_end;
            if (const std::optional<Nanos> due = delayed.next_due(ms_to_ns(snapshot.display_delay_ms)))
                until = std::min(until, *due);
            board.wake.wait_for(lock, std::chrono::nanoseconds(std::max<Nanos>(0, until - steady_now())),
                                [&] { return woken() || steady_now() >= until; });
            if (woken() || steady_now() >= cycle_end)
                break;
            lock.unlock();
            release_due(snapshot);
            lock.lock();
        }
    }
}

}  // namespace tensimo
