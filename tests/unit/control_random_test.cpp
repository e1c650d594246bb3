// Thousands of random key presses against a real source on a simulated supply
// whose output is switched from its front panel at random moments. The wire log
// of the supply must show no repeated command and no command sent on stale or
// wrong knowledge; the host log must account for every press exactly once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "controlled_supply.hpp"
#include "devices/riden/modbus.hpp"
#include "types/quick_presets.hpp"

namespace tensimo {
namespace {

using test::clear_log;
using test::wait_until;

// One limit serves two checks: how old the displayed reading may be when a press is taken, and how
// long after the press its command may still go out.
constexpr Nanos press_lifetime = 1'500'000'000;
constexpr Nanos wire_slack = 100'000'000;  // writing the command and the log's clock alignment
// Negative so that it can't collide with the preset keys 0 to 5. Arrays with a slot for this key
// are indexed by key + 1.
constexpr int toggle_key = -1;

// One request the supply received, in the order it received them.
struct WireEvent {
    // On the steady clock, as the press times are, but exact only to within the log alignment in
    // read_wire_log.
    Nanos at = 0;
    std::string text;
};

// What a request means for the safety rules.
struct WireMeaning {
    enum Kind {
        panel,
        output_query,
        preset_query,
        output_command,
        current_write,
        voltage_write,
        other
    } kind = other;
    bool on = false;   // panel, output_command
    double value = 0;  // current_write, voltage_write
};

// Reads hex bytes separated by spaces: "01 06 0B B8" gives 1, 6, 11, 184. A part that doesn't
// start with a hex digit makes std::stoul throw, which ends the test.
std::vector<std::uint8_t> bytes_of(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    std::istringstream stream(hex);
    for (std::string part; stream >> part;)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(part, nullptr, 16)));
    return bytes;
}

// Requests that match nothing here, such as the measurement query "VOUT1?", come back as other.
// STATUS? serves as the output query before presets too, so this model never yields preset_query.
WireMeaning korad_meaning(const std::string& text) {
    if (text == "STATUS?")
        return {WireMeaning::output_query};
    if (text == "OUT1" || text == "OUT0")
        return {WireMeaning::output_command, text == "OUT1"};
    // The colon is part of the match, so a read-back such as "ISET1?" isn't taken for a write. The
    // number starts after six characters: "ISET1:3.000" gives 3.0.
    if (text.starts_with("ISET1:"))
        return {WireMeaning::current_write, false, std::stod(text.substr(6))};
    if (text.starts_with("VSET1:"))
        return {WireMeaning::voltage_write, false, std::stod(text.substr(6))};
    return {};
}

// RD6006: current in mA, voltage in 10 mV.
WireMeaning riden_meaning(const std::string& text) {
    const std::vector<std::uint8_t> frame = bytes_of(text);
    // Single-register writes and register reads are both eight bytes in Modbus RTU: address,
    // function, two bytes of register, two bytes of word, two bytes of checksum. A frame of
    // another length is neither, and this check also keeps the indexing below in range.
    if (frame.size() != 8)
        return {};
    // Modbus sends the high byte first, so the bytes 0B B8 make 11 * 256 + 184 = 3000.
    const int reg = frame[2] << 8 | frame[3];
    const int word = frame[4] << 8 | frame[5];
    // In a read the word is the number of registers asked for, in a write it is the value. The
    // same bytes therefore mean different things depending on the function code.
    if (frame[1] == modbus_read_holding && reg == riden_output && word == 1)
        return {WireMeaning::output_query};
    // A block read of 13 registers from the voltage set-point on. The replay in run treats it as
    // reporting the output state as well, and it is the query required right before a preset's
    // current limit.
    if (frame[1] == modbus_read_holding && reg == riden_set_voltage && word == 13)
        return {WireMeaning::preset_query};
    if (frame[1] == modbus_write_single && reg == riden_output)
        return {WireMeaning::output_command, word == 1};
    // A word of 3000 is 3.0 A here, while 1200 in the voltage register below is 12.0 V.
    if (frame[1] == modbus_write_single && reg == riden_set_current)
        return {WireMeaning::current_write, false, word / 1000.0};
    if (frame[1] == modbus_write_single && reg == riden_set_voltage)
        return {WireMeaning::voltage_write, false, word / 100.0};
    return {};
}

WireMeaning meaning(const std::string& model, const std::string& text) {
    // Front-panel entries are tested first because they are plain text for either model;
    // riden_meaning would try to parse them as hex.
    if (text.starts_with("panel "))
        return {WireMeaning::panel, text.ends_with(" on")};
    return model.starts_with("RD") ? riden_meaning(text) : korad_meaning(text);
}

// An accepted press, with the output state the display showed when it was taken
// (unknown when the worker published during the press).
struct Accepted {
    // The key and time are fixed when the press is taken. The three counters start at zero and are
    // raised during the replay of the wire log, where a second command of the same kind shows up
    // as a repeat.
    int key = toggle_key;
    Nanos at = 0;
    std::optional<bool> expected_on;
    int output_commands = 0;
    int current_writes = 0;
    int voltage_writes = 0;
};

// What the display showed and when the key was last accepted, copied together so that two
// snapshots around a press can be compared.
struct DisplayedState {
    Reading reading;
    Nanos pressed_at = 0;
};

class RandomPresses : public test::ControlledSupply {
protected:
    void run(const std::string& model, std::chrono::seconds duration, std::uint64_t seed);

    // Keeps the text of the first 20 violations so that a run gone wrong stays readable, but
    // counts all of them. The verdict rests on the count, not on the list.
    void violation(const std::string& what) {
        if (violations_.size() < 20)
            violations_.push_back(what);
        ++violation_count_;
    }

    std::vector<std::string> violations_;
    int violation_count_ = 0;
};

// A fixed seed repeats the random choices of a run, not the thread timing. Text that isn't a
// number gives seed 0 rather than a random one.
std::uint64_t chosen_seed() {
    if (const char* fixed = std::getenv("TENSIMO_CONTROL_SEED"))
        return std::strtoull(fixed, nullptr, 10);
    return std::random_device{}();
}

// Takes the board mutex itself, so the caller must not hold it. Both values are read under the one
// lock, which keeps them from straddling a publication by the worker.
DisplayedState state_of(Source& source, int key) {
    std::lock_guard lock(source.board.mutex);
    return {source.board.display, key < 0 ? source.inbox.toggle_pressed_at
                                          : source.inbox.preset_pressed_at[static_cast<std::size_t>(key)]};
}

// Compares the fields a press is judged by and the sampling time, not the measured values. If
// these match before and after a press, the press was judged on that same state.
bool same_display(const Reading& a, const Reading& b) {
    return a.valid == b.valid && a.output_known == b.output_known && a.output_on == b.output_on &&
           a.sampled_at == b.sampled_at && a.demo == b.demo;
}

// Runs an action at random intervals on its own thread until finished.
class RandomlyRepeated {
public:
    using Action = std::function<void(std::mt19937_64&)>;

    // The thread captures this, so the object must stay where it is until the thread has been
    // joined. The action gets the thread's own generator, which keeps its draws independent of the
    // main loop's.
    RandomlyRepeated(std::uint64_t seed, int shortest_ms, int longest_ms, Action action)
        : thread_([this, seed, shortest_ms, longest_ms, action = std::move(action)] {
              std::mt19937_64 rng(seed);
              std::uniform_int_distribution<int> pause_ms(shortest_ms, longest_ms);
              while (!done_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(rng)));
                  // Asked again after the pause, so that finish() called during the sleep doesn't
                  // let one more action start.
                  if (!done_)
                      action(rng);
              }
          }) {}
    ~RandomlyRepeated() { finish(); }

    // Waits for a running action to end, so once it returns nothing the action writes can change
    // any more. Calling it again is harmless, which the destructor relies on.
    void finish() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    // Declared before the thread because members are initialised in this order and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The supply's log, with its times moved onto the steady clock: the log counts
// seconds from an unknown start, which every front-panel switch pins down.
std::vector<WireEvent> read_wire_log(const std::filesystem::path& path,
                                     const std::vector<std::pair<Nanos, Nanos>>& switches,
                                     std::string& problem) {
    std::vector<std::pair<Nanos, std::string>> raw;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);) {
        const std::size_t space = line.find(' ');
        // Seconds become whole nanoseconds: "2.5 panel ..." is kept as 2'500'000'000 with the rest
        // of the line as its text.
        raw.emplace_back(static_cast<Nanos>(std::llround(std::stod(line.substr(0, space)) * 1e9)),
                         line.substr(space + 1));
    }
    // Bounds on the steady time at which the log's clock stood at zero. A switch timed between
    // 10.000 s and 10.004 s and logged at 2.001 s puts that start between 7.999 s and 8.003 s, and
    // each further switch can only narrow the range.
    Nanos lowest = std::numeric_limits<Nanos>::min();
    Nanos highest = std::numeric_limits<Nanos>::max();
    std::size_t next_switch = 0;
    for (const auto& [offset, text] : raw) {
        // Panel entries are paired with the timed switches by order alone, so neither list may be
        // reordered or filtered before this.
        if (!text.starts_with("panel ") || next_switch >= switches.size())
            continue;
        lowest = std::max(lowest, switches[next_switch].first - offset);
        highest = std::min(highest, switches[next_switch].second - offset);
        ++next_switch;
    }
    // Without a switch there is nothing to align with, and an unpaired switch or an empty range
    // means the pairing is wrong. Bounds that cross by up to 1 µs are put down to rounding.
    if (switches.empty() || next_switch != switches.size() || lowest > highest + 1000) {
        problem = "the supply's log does not line up with the front-panel switches";
        return {};
    }
    // The middle of the range is off by at most half its width. Halving before adding keeps the
    // sum from overflowing.
    const Nanos start = lowest / 2 + highest / 2;
    std::vector<WireEvent> events;
    for (auto& [offset, text] : raw)
        events.push_back({start + offset, std::move(text)});
    return events;
}

void RandomPresses::run(const std::string& model, std::chrono::seconds duration, std::uint64_t seed) {
    SCOPED_TRACE(model + ", seed " + std::to_string(seed) + " (repeat with TENSIMO_CONTROL_SEED)");
    const std::filesystem::path wire_log =
        std::filesystem::temp_directory_path() / ("tensimo-random-" + model + "-" + std::to_string(seed));
    std::filesystem::remove(wire_log);
    sim::SimConfig config = test::idle_supply(model, false);
    config.log_path = wire_log;
    sim::Simulator simulator(config);
    obs_source_t* host = create_controlling(simulator, model);
    ASSERT_NE(host, nullptr);
    Source& source = source_of(host);
    ASSERT_TRUE(wait_until([&] { return shows_output(source, false); }))
        << status_key(displayed(source).status);
    clear_log();

    std::mt19937_64 rng(seed);
    auto chance = [&](int per_mille) { return std::uniform_int_distribution<int>(0, 999)(rng) < per_mille; };
    std::vector<Accepted> accepted;
    std::array<bool, 7> held{};
    int key_events = 0;
    int possible_drops = 0;
    // Every front-panel switch is timed on both sides, so that the supply's log
    // clock can be aligned with the steady clock.
    std::vector<std::pair<Nanos, Nanos>> switches;
    RandomlyRepeated panel(seed + 1, 150, 1500, [&](std::mt19937_64&) {
        const Nanos before = steady_now();
        simulator.command("front-panel toggle");
        switches.emplace_back(before, steady_now());
    });
    // Now and then the line hangs for up to 2.6 s, or the supply answers slowly for
    // a while, as a busy supply would: the display goes stale and queued requests
    // grow old before the worker reaches them.
    const std::shared_ptr<Bus> line = acquire_bus(test::direct_settings(model, simulator.endpoint()));
    RandomlyRepeated stalls(seed + 2, 300, 2500, [&](std::mt19937_64& rng) {
        auto between = [&](int shortest, int longest) {
            return std::chrono::milliseconds(std::uniform_int_distribution<int>(shortest, longest)(rng));
        };
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
            simulator.command("fault slow 350");
            std::this_thread::sleep_for(between(1000, 3000));
            simulator.command("fault none");
            return;
        }
        const bool long_one = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        const std::chrono::milliseconds hold = long_one ? between(1600, 2600) : between(100, 1200);
        std::lock_guard held(line->lock);
        std::this_thread::sleep_for(hold);
    });

    const Nanos end = steady_now() + std::chrono::nanoseconds(duration).count();
    while (steady_now() < end) {
        if (chance(3)) {  // about every 2 s
            // A settings change that keeps the connection: a pending request must
            // vanish. The pace changes too; a poll that outlasts the interval leaves
            // the line no pause, so the stalls below only get in at slower paces.
            bool pending = false;
            {
                std::lock_guard lock(source.board.mutex);
                pending = source.inbox.pending.has_value();
            }
            possible_drops += pending;
            const int interval = std::uniform_int_distribution<int>(50, 200)(rng);
            update_host(host, R"({"interval":)" + std::to_string(interval) + "}");
        } else {
            const int key = chance(400) ? toggle_key : std::uniform_int_distribution<int>(0, 5)(rng);
            bool& down = held[static_cast<std::size_t>(key + 1)];
            // The host reports a held key once, then its release; a remote panel sends
            // presses alone. So a press always counts, and a release never does.
            const bool pressed = !down || chance(500);
            const bool counts = pressed;
            const DisplayedState before = state_of(source, key);
            const int refusals_before = refusals();
            on_control_hotkey(source.board, source.inbox, pressed, key);
            const DisplayedState after = state_of(source, key);
            const int refused = refusals() - refusals_before;
            down = pressed;
            ++key_events;

            const bool taken = after.pressed_at != before.pressed_at;
            if (!counts && (taken || refused != 0))
                violation("a release of key " + std::to_string(key) + " was handled as a press");
            if (counts && (taken ? refused != 0 : refused != 1))
                violation("press of key " + std::to_string(key) + " logged " + std::to_string(refused) +
                          " refusals, accepted " + std::to_string(taken));
            if (counts && taken) {
                Accepted press{key, after.pressed_at, std::nullopt};
                if (same_display(before.reading, after.reading)) {
                    const Reading& shown = after.reading;
                    press.expected_on = shown.output_on;
                    if (!shown.valid || !shown.output_known || shown.demo ||
                        press.at - shown.sampled_at > press_lifetime || (key >= 0 && shown.output_on))
                        violation("press of key " + std::to_string(key) +
                                  " accepted on a display it must refuse");
                }
                accepted.push_back(press);
            }
        }
        if (!chance(200))
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 15000)(rng)));
    }
    for (int key = toggle_key; key < 6; ++key)
        if (held[static_cast<std::size_t>(key + 1)])
            on_control_hotkey(source.board, source.inbox, false, key);
    stalls.finish();
    EXPECT_TRUE(wait_until([&] { return !source.inbox.busy; }));
    // A command that ended its request without a read-back may still be on the
    // wire; a query sent after it shows that the supply has taken it.
    simulator.clear_received();
    EXPECT_TRUE(wait_until([&] {
        const std::vector<std::string> sent = simulator.received();
        return std::any_of(sent.begin(), sent.end(), [&](const std::string& request) {
            const WireMeaning::Kind kind = meaning(model, request).kind;
            return kind != WireMeaning::panel && kind != WireMeaning::output_command &&
                   kind != WireMeaning::current_write && kind != WireMeaning::voltage_write;
        });
    }));
    panel.finish();

    // Every accepted press ends in one log line, or vanishes with a settings change.
    const int ended = outcomes();
    const int accepted_count = static_cast<int>(accepted.size());
    EXPECT_LE(ended, accepted_count) << "a press was reported more than once";
    EXPECT_GE(ended, accepted_count - possible_drops) << "a press ended without a log line";

    std::string problem;
    const std::vector<WireEvent> wire = read_wire_log(wire_log, switches, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    std::filesystem::remove(wire_log);

    bool on = false;                          // the supply started with its output off
    std::optional<std::size_t> last_request;  // index of the last non-panel request
    std::optional<bool> answered;             // output state the last request reported
    int commands = 0;
    Nanos longest_delay = 0;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        const WireMeaning m = meaning(model, wire[i].text);
        if (m.kind == WireMeaning::panel) {
            on = m.on;
            continue;
        }
        const WireMeaning previous =
            last_request ? meaning(model, wire[*last_request].text) : WireMeaning{WireMeaning::other};
        const std::optional<bool> previous_answer = answered;
        const std::string where = " (" + wire[i].text + ", request " + std::to_string(i) + ")";
        last_request = i;
        answered = m.kind == WireMeaning::output_query || m.kind == WireMeaning::preset_query
                       ? std::optional<bool>(on)
                       : std::nullopt;
        if (m.kind != WireMeaning::output_command && m.kind != WireMeaning::current_write &&
            m.kind != WireMeaning::voltage_write)
            continue;
        ++commands;

        // The press this command serves: the last one accepted before it.
        const auto after_it = std::upper_bound(accepted.begin(), accepted.end(), wire[i].at,
                                               [](Nanos at, const Accepted& p) { return at < p.at; });
        if (after_it == accepted.begin()) {
            violation("command without an accepted press" + where);
            continue;
        }
        Accepted& owner = *std::prev(after_it);
        longest_delay = std::max(longest_delay, wire[i].at - owner.at);
        if (wire[i].at - owner.at > press_lifetime + wire_slack)
            violation("command sent " + std::to_string((wire[i].at - owner.at) / 1'000'000) +
                      " ms after its press" + where);

        if (m.kind == WireMeaning::output_command) {
            on = m.on;
            if (owner.key != toggle_key)
                violation("output switched for a preset press" + where);
            if (++owner.output_commands > 1)
                violation("output command repeated for one press" + where);
            if (previous.kind != WireMeaning::output_query || !previous_answer || *previous_answer == m.on)
                violation("output command not preceded by a fresh query showing the opposite state" + where);
            if (owner.expected_on && *owner.expected_on == m.on)
                violation("output command does not oppose the state shown at the press" + where);
            continue;
        }
        if (owner.key < 0) {
            violation("set-point written for a START/STOP press" + where);
            continue;
        }
        const QuickPreset& preset = quick_presets[static_cast<std::size_t>(owner.key)];
        if (m.kind == WireMeaning::current_write) {
            if (++owner.current_writes > 1)
                violation("current limit repeated for one press" + where);
            if (std::abs(m.value - preset.current) > 0.0005)
                violation("current limit of another preset" + where);
            if (previous.kind !=
                    (model.starts_with("RD") ? WireMeaning::preset_query : WireMeaning::output_query) ||
                previous_answer != false)
                violation("preset not preceded by a fresh query showing the output off" + where);
        } else {
            if (++owner.voltage_writes > 1)
                violation("voltage repeated for one press" + where);
            if (std::abs(m.value - preset.voltage) > 0.0005)
                violation("voltage of another preset" + where);
            if (previous.kind != WireMeaning::current_write || owner.current_writes != 1)
                violation("voltage not directly after its current limit" + where);
        }
    }

    std::cout << "[ random   ] " << model << ": " << key_events << " key events, " << accepted.size()
              << " accepted, " << commands << " commands (at most " << longest_delay / 1'000'000
              << " ms after the press), " << switches.size() << " front-panel switches\n";
    EXPECT_GT(commands, 0) << "the run never reached the supply";
    std::string listed;
    for (const std::string& v : violations_)
        listed += "\n  " + v;
    EXPECT_EQ(violation_count_, 0) << listed;
}

// This model name selects the text protocol in meaning(), the one below the Modbus frames. Each
// run takes 18 s of key presses plus the time to drain.
TEST_F(RandomPresses, KoradNeverRepeatsNorActsOnStaleState) {
    run("KA3005P", std::chrono::seconds(18), chosen_seed());
}

TEST_F(RandomPresses, RidenNeverRepeatsNorActsOnStaleState) {
    run("RD6006", std::chrono::seconds(18), chosen_seed());
}

}  // namespace
}  // namespace tensimo
