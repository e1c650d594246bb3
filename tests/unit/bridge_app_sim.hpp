#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tensimo::test {

// A tensimo-app-sim process serving in a private directory, driven through a
// command file whose every line it acknowledges.
class AppSim {
public:
    struct Options {
        std::string name;                  // channel name; empty: the one derived for the simulator's user
        std::vector<std::string> initial;  // commands run before it starts serving
        bool as_nobody = false;            // run under uid/gid 65534
    };

    // Starts the simulator in `dir`, which must exist; waits until it serves.
    AppSim(const std::filesystem::path& dir, const Options& options);
    ~AppSim();
    AppSim(const AppSim&) = delete;
    AppSim& operator=(const AppSim&) = delete;

    bool started() const { return started_; }
    const std::string& failure() const { return failure_; }

    // Runs one command and waits for it to take effect; returns "ok" or the error line.
    std::string run(const std::string& command);

    // The control requests received so far, one line each.
    std::string control_log() const;

private:
    std::filesystem::path dir_;
    std::size_t commands_sent_ = 0;
    bool started_ = false;
    std::string failure_;
};

// A fresh directory below the temporary directory, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the test's lifetime and restores it after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);  // value null: unset
    ~ScopedEnvironment();

private:
    std::string name_;
    bool had_value_ = false;
    std::string old_value_;
};

// Runs a shell command and returns its standard output.
std::string shell_output(const std::string& command);

}  // namespace tensimo::test
