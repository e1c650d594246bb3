// tensimo-sim: simulated KORAD, KWR102 and RIDEN supplies on a pseudo-terminal or UDP.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "sim/simulator.hpp"

namespace {

// The handler writes this flag and the main loop polls it; volatile sig_atomic_t is the type the
// language allows for that exchange.
volatile sig_atomic_t stop_requested = 0;

// Setting a flag is async-signal-safe, while stopping the simulator from a handler would not be,
// so the teardown is left to main.
void request_stop(int) { stop_requested = 1; }

constexpr const char* usage_text = R"(usage: tensimo-sim [options]
Simulates one line: a KORAD KA3005P/KA3005PS/KA3010P/KA3010PS or KWR102 on a
pseudo-terminal, several RIDEN RD60xx slaves on one pseudo-terminal, or a KWR102
over UDP. Prints "ENDPOINT <path or address:port>" and "READY", then reads control
commands on stdin (and from --control), answering "OK ..." or "ERR ..." on stdout.

  --model M           KA3005P (default), KA3005PS, KA3010P, KA3010PS, KWR102, RD6006,
                      RD6010, RD6012, RD6018, RD6024, RD6030, RD6006P, RD6012P
  --slaves 1,2,...    RIDEN slave addresses sharing the line (default 1)
  --baud N            line speed (default 9600 for KA, 115200 for KWR102 and RIDEN);
                      requests sent at another speed are not understood
  --link PATH         symlink to the pseudo-terminal (kept across reconnects)
  --udp ADDR[:PORT]   serve a KWR102 over UDP instead (default port 18190)
  --stray-from ADDR   UDP: before each reply send a stray datagram from ADDR
  --set-v V --set-i A set-points (default 5 V, 1 A)
  --load OHMS         resistive load on the output (default 10)
  --vin V             RIDEN input voltage (default 24)
  --range N           RIDEN P current range register (0 fine, 1 coarse)
  --output on|off     output state at start (default off)
  --drift             slowly varying load while the output is on (demo)
  --net-ip TEXT       KWR102 reply to :SYST:IPADdress? (default 192.168.1.77)
  --net-port TEXT     KWR102 reply to :SYST:PORT? (default 18190)
  --delay-ms N        device think time before a reply (default 1)
  --slow-ms N         extra delay of the "slow" fault (default 700)
  --terminator T      text reply end: none, lf or crlf (default none on the KA3005P, lf otherwise)
  --fault F           fault at start (see below)
  --idn TEXT          the reply to *IDN? (default KORAD<model>V2.0, as older units give;
                      e.g. "KORAD KA3005P V5.8 SN:03582463", "TENMA 72-2540 V2.0")
  --idn-stray HEX     a stray byte sent after that reply (e.g. 06)
  --idn-silent on     *IDN? goes unanswered
  --model-code N      RIDEN register 0 (default the model's: RD6006 60062, RD6012 60121, ...)
  --serial N          RIDEN serial number, registers 1 and 2 (default 12345)
  --firmware N        RIDEN firmware version x 100, register 3 (default 128)
  --log PATH          append every request received and every control event
  --log-answers       the log also gets the steady clock (ns) at the start and every
                      answer about the output ("answer slave 1 output on")
  --control PATH      also read commands from this FIFO (created when missing)

Commands (prefix "slave N " to address one RIDEN slave):
  output on|off|toggle          switch the output (logged as control)
  front-panel on|off|toggle     the same, logged as a front-panel action
  set v|i|load|vin|range|outreg VALUE    outreg forces RIDEN register 18
  set vread|iread VALUE|off     the set-point reported back, whatever was written
                                (off: the one written)
  set netip|netport TEXT
  fault none|silent|silent-status|garbage|truncated|slow|badcrc|stuck-output|eio|noise [SLOW_MS]
                                eio: each request hangs the line up (the reader gets EIO)
                                and a new line comes up behind the link at once;
                                noise: random bytes without end, nothing answered
  drift on|off
  protection ocp|ovp on|off     KORAD: as "OCP1"/"OVP1" would (with OCP on, CC trips the output)
  threshold ocp|ovp VALUE       RIDEN registers 83/82 (0: off); over it, the output trips
  trip ocp|ovp                  the output trips at once
  ovp-fault on|off              an outside source lifts the output over its set voltage
  temperature CELSIUS|auto      RIDEN registers 4-5 (auto: follows the power)
  counters reset                RIDEN charge and energy counters back to zero
  get                           prints the state
  disconnect | reconnect        drop the line (hang-up) and bring up a new one
  unplug-at REQUEST [BYTES]     once: when a request beginning with REQUEST arrives (a
                                Modbus frame as hex digits without blanks), the supply
                                takes it, the first BYTES bytes of its reply reach the
                                line (default 0), then the line drops until "reconnect";
                                "unplug-at off" forgets a plan that has not struck yet
  quit
)";

// Works in two passes: the first pairs each option with its value, the second converts and stores
// them. On false, config may already be partly changed, so the caller must not go on with it.
bool parse_options(int argc, char** argv, tensimo::sim::SimConfig& config, std::string& control_path) {
    using tensimo::sim::Fault;
    // The map keeps one value per option, so a repeated option takes its last value. The second
    // pass runs in key order, which means the order on the command line has no effect.
    std::map<std::string, std::string> values;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        // Options without a value are handled before the check for a following argument, so they
        // may also stand last on the command line.
        if (option == "--drift") {
            config.device.drifting = true;
            continue;
        }
        if (option == "--log-answers") {
            config.log_answers = true;
            continue;
        }
        // --help takes the same way out as an error: main prints the usage text for both. An
        // option in last place has no value to take and is refused as well.
        if (option == "--help" || index + 1 >= argc || !option.starts_with("--"))
            return false;
        // The next argument is taken as it is, even when it begins with "--", which lets a value
        // start with dashes.
        values[option] = argv[++index];
    }
    try {
        for (const auto& [option, value] : values) {
            // False here means only that the option is not about identity, so the chain below gets
            // its turn. A bad identity value throws instead and ends in the catch below.
            if (tensimo::sim::identity_option(option, value, config.device.identity))
                continue;
            if (option == "--model") {
                config.device.model = value;
            } else if (option == "--slaves") {
                // The default address must go first, or the given list would be added to it. "1,2"
                // gives 1 and 2; "1,,2" has an empty item, on which std::stoi throws, so the
                // options are refused.
                config.slaves.clear();
                std::stringstream list(value);
                for (std::string item; std::getline(list, item, ',');)
                    config.slaves.push_back(std::stoi(item));
            } else if (option == "--baud") {
                config.baud = std::stoi(value);
            } else if (option == "--link") {
                config.link = value;
            } else if (option == "--udp") {
                // Without a colon, substr takes the whole value and udp_port keeps what the config
                // already held. "ADDR:9000" splits at the first colon into ADDR and 9000.
                const auto colon = value.find(':');
                config.udp_address = value.substr(0, colon);
                if (colon != std::string::npos)
                    config.udp_port = std::stoi(value.substr(colon + 1));
            } else if (option == "--stray-from") {
                config.stray_from = value;
            } else if (option == "--set-v") {
                config.device.set_voltage = std::stod(value);
            } else if (option == "--set-i") {
                config.device.set_current = std::stod(value);
            } else if (option == "--load") {
                config.device.load_ohms = std::stod(value);
            } else if (option == "--vin") {
                config.device.input_voltage = std::stod(value);
            } else if (option == "--range") {
                config.device.current_range = std::stoi(value);
            } else if (option == "--output") {
                config.device.output_on = value == "on";
            } else if (option == "--net-ip") {
                config.device.network_ip = value;
            } else if (option == "--net-port") {
                config.device.network_port = value;
            } else if (option == "--delay-ms") {
                // Milliseconds are read as a floating-point number and scaled to nanoseconds, so
                // fractions work: "0.5" becomes 500000.
                config.device_delay = static_cast<tensimo::Nanos>(std::stod(value) * 1e6);
            } else if (option == "--slow-ms") {
                config.slow_delay = static_cast<tensimo::Nanos>(std::stod(value) * 1e6);
            } else if (option == "--terminator") {
                const std::map<std::string, std::string> terminators{
                    {"none", ""}, {"lf", "\n"}, {"crlf", "\r\n"}};
                // Checked up front because at() throws on an unknown key.
                if (!terminators.contains(value))
                    return false;
                config.terminator = terminators.at(value);
            } else if (option == "--fault") {
                // The lookup gives nothing for an unknown name, and the options are then refused
                // rather than started without a fault.
                const auto fault = tensimo::sim::fault_from_name(value);
                if (!fault)
                    return false;
                config.device.fault = *fault;
            } else if (option == "--log") {
                config.log_path = value;
            } else if (option == "--control") {
                control_path = value;
            } else {
                // Unknown options are noticed only here, since the first pass accepts any name
                // beginning with "--".
                return false;
            }
        }
    } catch (const std::exception&) {
        // std::stoi and std::stod throw on text that is not a number or is out of range. Catching
        // it here turns a bad value into the usage text instead of ending the program with an
        // uncaught exception.
        return false;
    }
    return true;
}

// Splits what arrived into lines and runs each; false once "quit" came.
bool run_commands(tensimo::sim::Simulator& simulator, std::string& pending, const char* data,
                  std::size_t size) {
    // A read can end in the middle of a line, so the rest waits in pending for the next call.
    // "output o" followed by "n\nget\n" runs "output on" and then "get", and leaves pending empty.
    pending.append(data, size);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // Accepts input with CR LF line ends; the carriage return would otherwise stay part of the
        // last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines are skipped without an answer, so a program counting answers must not count
        // them.
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        // Handled before the simulator sees it and matched exactly, without blanks around it. It
        // gets no answer, and lines after it in pending are not run.
        if (line == "quit")
            return false;
        // std::endl flushes, so a program reading through a pipe gets each answer at once instead
        // of when the buffer fills.
        std::cout << simulator.command(line) << std::endl;
    }
    return true;
}

}  // namespace

// Sets up in a fixed order: options, signals, control FIFO, simulator, and only then READY, so
// whoever waits for READY can use all of them. Exit code 2 means refused options, 1 a failed setup
// and 0 a stop by "quit" or a signal.
int main(int argc, char** argv) {
    tensimo::sim::SimConfig config;
    std::string control_path;
    if (!parse_options(argc, argv, config, control_path)) {
        std::cerr << usage_text;
        return 2;
    }
    // The braces zero the flags and the mask. A signal that arrives during poll makes it return
    // -1, and the loop condition then sees the flag.
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Without this, writing to a pipe or socket whose reader is gone would kill the process; now
    // the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);

    int control_fd = -1;
    if (!control_path.empty()) {
        // An existing path is accepted, which lets a second run reuse the FIFO that the first one
        // leaves behind: nothing in main removes it.
        if (mkfifo(control_path.c_str(), 0600) != 0 && errno != EEXIST) {
            std::cerr << "tensimo-sim: cannot create " << control_path << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
        // Opened for writing too, so that the FIFO never reports end of file between writers.
        control_fd = open(control_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (control_fd < 0) {
            std::cerr << "tensimo-sim: cannot open " << control_path << "\n";
            return 1;
        }
    }

    std::unique_ptr<tensimo::sim::Simulator> simulator;
    // A constructor that throws is reported as one line on stderr, and neither ENDPOINT nor READY
    // is printed.
    try {
        simulator = std::make_unique<tensimo::sim::Simulator>(config);
    } catch (const std::exception& failure) {
        std::cerr << "tensimo-sim: " << failure.what() << "\n";
        return 1;
    }
    std::cout << "ENDPOINT " << simulator->endpoint() << "\nREADY" << std::endl;

    // Each input has its own remainder, so half a line from stdin cannot be joined to one from the
    // FIFO.
    std::string stdin_pending;
    std::string control_pending;
    bool stdin_open = true;
    bool running = true;
    char buffer[1024];
    // The loop only carries commands; its one use of the simulator is command(), called through
    // run_commands.
    while (running && !stop_requested) {
        // poll ignores entries with a negative descriptor and reports no events for them. That
        // switches off stdin after its end, and the FIFO when no --control was given.
        pollfd entries[2] = {{stdin_open ? 0 : -1, POLLIN, 0}, {control_fd, POLLIN, 0}};
        // The timeout bounds the case where a signal lands between the loop test and poll: the
        // flag is then seen within 200 ms. Timeouts and interrupted calls both go back to that
        // test.
        if (poll(entries, 2, 200) <= 0)
            continue;
        // A closed pipe may report POLLHUP without POLLIN. Reading then returns 0 and clears
        // stdin_open; if it were ignored, poll would return at once on every round.
        if (entries[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0)
                stdin_open = false;  // keep serving without a controlling input
            else
                running = run_commands(*simulator, stdin_pending, buffer, static_cast<std::size_t>(n));
        }
        // A "quit" from stdin in this round must not be followed by commands from the FIFO, nor be
        // overwritten by their result.
        if (running && (entries[1].revents & POLLIN)) {
            const ssize_t n = read(control_fd, buffer, sizeof buffer);
            if (n > 0)
                running = run_commands(*simulator, control_pending, buffer, static_cast<std::size_t>(n));
        }
    }
    simulator.reset();
    if (control_fd >= 0)
        close(control_fd);
    return 0;
}
