#pragma once

#include <string>
#include <vector>

#include "platform/clock.hpp"

namespace tensimo::sim {

// tensimo-sim (or any program) as a child process with its stdin and stdout piped,
// for tests that need the simulator somewhere else, such as in a network namespace.
class SimProcess {
public:
    // Starts the program and waits for its "READY" line; throws std::runtime_error.
    explicit SimProcess(const std::vector<std::string>& argv);
    ~SimProcess();  // SIGTERM, then waits for the child
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    std::string endpoint() const { return endpoint_; }
    // Sends one control command and returns its "OK ..." or "ERR ..." answer.
    std::string command(const std::string& line);

private:
    std::string read_line(Nanos timeout);
    void stop();

    int pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
    std::string endpoint_;
};

// Runs a command to completion; returns its exit status (-1 when it could not run).
int run_program(const std::vector<std::string>& argv);
bool running_as_root();

}  // namespace tensimo::sim
