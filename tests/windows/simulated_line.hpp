#pragma once

// The simulated supplies the runner puts on Wine COM ports (run-wine-tests.sh):
// each logs what it receives to a file, takes commands through a FIFO and
// answers each with an "OK ..." or "ERR ..." line in its output file, all
// reached through Wine's Z: drive.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wait_until.hpp"

namespace tensimo::test {

using Requests = std::vector<std::string>;

// The requests a simulator logged after the mark, oldest first; each log line is
// "<seconds> <request>", Modbus frames as hex bytes.
class SimulatorLog {
public:
    explicit SimulatorLog(std::string path) : path_(std::move(path)) { mark(); }
    void mark() { seen_ = all().size(); }
    Requests since_mark() const {
        Requests requests = all();
        requests.erase(requests.begin(),
                       requests.begin() + static_cast<long>(std::min(seen_, requests.size())));
        return requests;
    }

private:
    Requests all() const {
        Requests requests;
        std::ifstream file(path_);
        for (std::string line; std::getline(file, line);)
            requests.push_back(line.substr(line.find(' ') + 1));
        return requests;
    }
    std::string path_;
    std::size_t seen_ = 0;
};

struct SimulatedLine {
    std::string model, com, log, commands, answers;

    // Runs one simulator command and waits for its answer: "OK ..." or "ERR ...",
    // or an explanation when none came.
    std::string command(const std::string& text) const {
        const std::size_t before = answers_so_far().size();
        {
            std::ofstream fifo(commands);
            fifo << text << '\n' << std::flush;
            if (!fifo)
                return "cannot write to " + commands;
        }
        std::vector<std::string> now;
        if (!wait_until([&] { return (now = answers_so_far()).size() > before; }))
            return "no answer to " + text;
        return now[before];
    }

private:
    std::vector<std::string> answers_so_far() const {
        std::vector<std::string> lines;
        std::ifstream file(answers);
        for (std::string line; std::getline(file, line);)
            if (line.starts_with("OK ") || line.starts_with("ERR "))
                lines.push_back(line);
        return lines;
    }
};

// The line the runner made for this model, or nothing when it made none.
inline std::optional<SimulatedLine> simulated_line(const std::string& model) {
    const std::string prefix = "TENSIMO_WINE_" + model;
    std::vector<std::string> values;
    for (const char* part : {"_COM", "_LOG", "_COMMANDS", "_ANSWERS"}) {
        const char* value = std::getenv((prefix + part).c_str());
        if (value == nullptr)
            return std::nullopt;
        values.push_back(value);
    }
    return SimulatedLine{model, values[0], values[1], values[2], values[3]};
}

}  // namespace tensimo::test

#define REQUIRE_LINE(line, model)                                                                  \
    const std::optional<tensimo::test::SimulatedLine> line = tensimo::test::simulated_line(model); \
    if (!line)                                                                                     \
    GTEST_SKIP() << "no simulated " << model << " on a COM port"
