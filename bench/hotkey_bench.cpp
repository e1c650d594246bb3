// From a key press to the first byte of its command on the wire, in the real libobs
// against simulated supplies. Each press goes through the hotkey handler the host
// calls (press and release) at a random moment of the worker's poll cycle, once the
// previous request has finished and a fresh reading shows the expected output
// state; quick presets while the output is off, then START/STOP. The simulator logs
// every request it receives with the steady clock, so that, per press:
//   to first byte: the press until the control's first request (the output-state
//                  query that opens it, the last one before the first command that
//                  changes the supply; a RIDEN preset reads its register block between);
//   to command:    the press until that changing command.
// Both are set beside one poll exchange of the family (the longest of its cycle,
// quiet gap included) and beside its whole poll cycle. The times also hold what the
// machine adds (an exchange as it runs takes a little longer than its wire floor, and
// a busy machine stalls threads), so the target is judged on the order on the wire:
// at most one poll request may reach the supply between a press being queued and
// its first byte, the one whose exchange the worker had already begun.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_host.hpp"
#include "control/hotkeys.hpp"
#include "wire_floor.hpp"

namespace {

using namespace tensimo;
using namespace tensimo::bench;

constexpr int interval_ms = 100;

struct Plan {
    const char* model;
    int presets;
    int toggles;
    bool setpoints;  // the set-point queries join the cycle every 200 ms
};

bool changes_supply(const std::string& request) {
    if (request.starts_with("01 06") || request.starts_with("01 10"))
        return true;  // Modbus register writes
    return (request.starts_with("OUT") && request != "OUT?") ||
           (request.starts_with("ISET") && request.find(':') != std::string::npos) ||
           (request.starts_with("VSET") && request.find(':') != std::string::npos);
}

// The query that opens every control request, poll queries of the output state aside.
bool asks_output_state(const std::string& request) {
    return request == "STATUS?" || request == "OUT?" || request.starts_with("01 03 00 12 00 01");
}

bool shows(Source& source, bool output_on) {
    std::lock_guard lock(source.board.mutex);
    const Reading& r = source.board.display;
    return r.valid && r.output_known && r.output_on == output_on &&
           steady_now() - r.sampled_at < ms_to_ns(500);
}

struct Press {
    Nanos pressed = 0;  // 0 when refused
    Nanos queued = 0;   // the request was waiting for the worker from here on
};

// Presses the key once the source can take it.
Press press_when_ready(Source& source, int preset, bool output_on, std::mt19937& random) {
    if (!wait_for([&] { return !source.inbox.busy && shows(source, output_on); }, ms_to_ns(10'000)))
        return {};
    pause_ms(std::uniform_int_distribution<int>(0, interval_ms - 1)(random));
    const Nanos pressed = steady_now();
    on_control_hotkey(source.board, source.inbox, true, preset);
    const Nanos queued = steady_now();
    on_control_hotkey(source.board, source.inbox, false, preset);
    return source.inbox.busy ? Press{pressed, queued} : Press{};
}

struct Latencies {
    std::vector<double> to_first_byte, to_command;  // ms
    int refused = 0, unmatched = 0;
    int behind_second_exchange = 0;
};

Latencies run(Host& host, const Plan& plan, std::mt19937& random) {
    Supply supply(plan.model);
    supply.command("output off");
    std::string settings = main_source_json(supply, interval_ms);
    if (plan.setpoints)
        settings.insert(settings.size() - 1, R"(,"show_setpoints":true)");
    Source& source = host.create(settings, std::string("keys ") + plan.model);
    std::vector<Press> presses;
    Latencies out;
    bool output_on = false;
    // Each key takes one press per half second.
    std::vector<Nanos> last_press(7, 0);
    for (int k = 0; k < plan.presets + plan.toggles; ++k) {
        const bool toggle = k >= plan.presets;
        const int preset = toggle ? -1 : k % 6;
        Nanos& last = last_press[static_cast<std::size_t>(preset + 1)];
        wait_for([&] { return steady_now() - last > ms_to_ns(550); }, ms_to_ns(1000));
        const Press press = press_when_ready(source, preset, output_on, random);
        if (press.pressed == 0) {
            ++out.refused;
            continue;
        }
        last = press.pressed;
        presses.push_back(press);
        if (toggle)
            output_on = !output_on;
    }
    wait_for([&] { return !source.inbox.busy.load(); }, ms_to_ns(10'000));
    host.release(source);

    const std::vector<Supply::Request> requests = supply.requests();
    for (const Press& press : presses) {
        const auto command = std::ranges::find_if(requests, [&](const Supply::Request& r) {
            return r.at >= press.pressed && changes_supply(r.text);
        });
        auto first = command;
        while (first != requests.begin() && first->at >= press.pressed && !asks_output_state(first->text))
            --first;
        if (command == requests.end() || first == command || first->at < press.pressed) {
            ++out.unmatched;
            continue;
        }
        out.to_first_byte.push_back(ms(first->at - press.pressed));
        out.to_command.push_back(ms(command->at - press.pressed));
        if (std::count_if(requests.begin(), first,
                          [&](const Supply::Request& r) { return r.at > press.queued; }) > 1)
            ++out.behind_second_exchange;
    }
    return out;
}

}  // namespace

int main() {
    Host host;
    std::mt19937 random(18);
    const Plan plans[] = {{"KA3005P", 160, 40, false}, {"KA3005P", 160, 40, true}, {"RD6006", 80, 20, false}};
    std::printf("Key press -> first byte of the command on the wire (ms), polls every %d ms\n", interval_ms);
    std::printf("  %-10s %7s %8s %8s %8s %8s %8s %9s %9s %7s\n", "supply", "presses", "1st med", "1st p99",
                "1st max", "cmd med", "cmd max", "exchange", "cycle", "behind");
    bool within_floor = true, in_order = true;
    for (const Plan& plan : plans) {
        const Latencies l = run(host, plan, random);
        const Spread first = spread_of(l.to_first_byte), command = spread_of(l.to_command);
        const PollFamily& family = *poll_family(plan.model);
        const double exchange = ms(longest_exchange(family));
        within_floor = within_floor && first.max <= exchange;
        in_order = in_order && l.behind_second_exchange == 0;
        std::printf("  %-8s%-2s %7zu %8.1f %8.1f %8.1f %8.1f %8.1f %7.1fms %7.1fms %7d\n", plan.model,
                    plan.setpoints ? "+S" : "", first.count, first.median, first.p99, first.max,
                    command.median, command.max, exchange, ms(wire_floor(family)), l.behind_second_exchange);
        if (l.refused || l.unmatched)
            std::printf("           (%d presses refused, %d without a command in the log)\n", l.refused,
                        l.unmatched);
    }
    std::printf(
        "  exchange: the longest exchange of one poll cycle at the line's speed (quiet gap included);\n"
        "  cycle: the whole poll cycle's wire floor; +S: with the set-points shown;\n"
        "  behind: presses whose first byte followed two or more poll requests that the simulator\n"
        "          logged after the press was queued (the first may be one the worker had begun).\n");
    std::printf("  target: no press waits longer than one poll exchange (order on the wire)   %s\n",
                verdict(in_order));
    std::printf("          worst time within one exchange's wire floor (machine delays count) %s\n",
                verdict(within_floor));
    return 0;
}
