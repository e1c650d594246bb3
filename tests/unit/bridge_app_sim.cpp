/*
 * Starts the app simulator as a background process and talks to it through files in one directory.
 * Commands are appended to cmd and answers are read from ack, matched by line position, so
 * commands must go through run, one line at a time. The constructor waits for the ready line, and
 * the destructor sends quit and waits for the channels to disappear. The small helpers beside it
 * undo in their destructors what they set up: a temporary directory or an environment variable.
 */
#include "bridge_app_sim.hpp"

#include "waiting.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace tensimo::test {

namespace fs = std::filesystem;

namespace {

// A file that does not exist yet reads as empty text, which lets the waiting loops poll before the
// simulator has created it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final line feed adds no empty line: "ready\nok\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text must not contain a single quote, which would end the quoting in the shell.
std::string single_quoted(const std::string& text) { return "'" + text + "'"; }

bool serves_anything(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("Tensimo.Obs."))
            return true;
    return false;
}

}  // namespace

AppSim::AppSim(const fs::path& dir, const Options& options) : dir_(dir) {
    fs::path program = TENSIMO_APP_SIM;
    std::string launcher;
    // Creates the command file empty, or empties an old one, before the simulator can read it.
    std::ofstream(dir_ / "cmd").close();
    if (options.as_nobody) {
        // The build tree is private to root; the other user runs a copy it can reach.
        fs::copy_file(program, dir_ / "tensimo-app-sim", fs::copy_options::overwrite_existing);
        program = dir_ / "tensimo-app-sim";
        // The other user has to create its answer, log and channel files here; cmd itself stays
        // writable for its owner alone.
        fs::permissions(dir_, fs::perms::all);
        fs::permissions(dir_ / "cmd", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
        launcher = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    std::string command = launcher + single_quoted(program.string());
    command += " --dir " + single_quoted(dir_.string());
    command += " --commands " + single_quoted((dir_ / "cmd").string());
    command += " --ack " + single_quoted((dir_ / "ack").string());
    command += " --log " + single_quoted((dir_ / "control.log").string());
    command += " --lifetime 600";
    if (!options.name.empty())
        command += " --name " + single_quoted(options.name);
    for (const std::string& initial : options.initial)
        command += " -e " + single_quoted(initial);
    // With the trailing ampersand the shell returns at once, so its status says nothing about the
    // simulator. A failed start shows up as a missing ready line, and sim.out then holds the
    // reason.
    command += " > " + single_quoted((dir_ / "sim.out").string()) + " 2>&1 &";
    if (std::system(command.c_str()) != 0) {
        failure_ = "cannot start: " + command;
        return;
    }
    started_ = wait_until([&] { return read_file(dir_ / "ack").starts_with("ready\n"); });
    if (!started_)
        failure_ = "not serving; output: " + read_file(dir_ / "sim.out");
}

AppSim::~AppSim() {
    if (!started_)
        return;
    std::ofstream(dir_ / "cmd", std::ios::app) << "quit\n" << std::flush;
    // Waits for the channel files to go, so the directory is not removed under a simulator still
    // serving.
    wait_until([&] { return !serves_anything(dir_); });
}

std::string AppSim::run(const std::string& command) {
    std::ofstream(dir_ / "cmd", std::ios::app) << command << "\n" << std::flush;
    ++commands_sent_;
    std::vector<std::string> acks;
    const bool done = wait_until([&] {
        acks = lines_of(read_file(dir_ / "ack"));
        return acks.size() > commands_sent_;
    });
    return done ? acks[commands_sent_] : "no answer to " + command;
}

std::string AppSim::control_log() const { return read_file(dir_ / "control.log"); }

ScratchDir::ScratchDir() {
    std::random_device random;
    const auto base = fs::temp_directory_path();
    do {
        // create_directory returns false when the name is taken, and the loop then draws another
        // number.
        path_ = base / ("tensimo-test-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all does not throw on a file system error, which a destructor must
    // not let out.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The module finds the app's channels through the environment, as it does in a user session.
ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv can invalidate the pointer. The flag tells a variable
    // that was empty from one that was not set.
    if (const char* old = std::getenv(name)) {
        had_value_ = true;
        old_value_ = old;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (had_value_)
        setenv(name_.c_str(), old_value_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string shell_output(const std::string& command) {
    ScratchDir scratch;
    const fs::path output = scratch.path() / "output";
    // A failed command gives the same empty text as one that printed nothing.
    if (std::system((command + " > " + single_quoted(output.string())).c_str()) != 0)
        return {};
    return read_file(output);
}

}  // namespace tensimo::test
