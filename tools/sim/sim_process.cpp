/*
 * Runs a child program over two pipes and talks to it in lines of text. The constructor forks and
 * reads the child's output until it reports ready; after that, command() writes a line and reads
 * until an answer comes. Both read through read_line(), which keeps bytes past the first newline
 * in pending_ for the next call.
 */
#include "sim/sim_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tensimo::sim {
namespace {

constexpr Nanos start_timeout = 10'000'000'000;
constexpr Nanos answer_timeout = 5'000'000'000;

// Called only in a forked child. It must not return, or the child would go on running the parent's
// code, so a failed exec ends in exit status 127.
[[noreturn]] void exec_child(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& argv) {
    int input[2];
    int output[2];
    // Close-on-exec drops the pipe ends at exec; the dup2 copies on 0 and 1 lack the flag and
    // survive.
    if (::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        exec_child(argv);
    }
    ::close(input[0]);
    ::close(output[1]);
    to_child_ = input[1];
    from_child_ = output[0];
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    for (;;) {
        const std::string line = read_line(start_timeout);
        if (line.starts_with("ENDPOINT "))
            endpoint_ = line.substr(9);
        if (line == "READY")
            break;
        // Empty means timeout, end of output or a blank line. The destructor does not run when a
        // constructor throws, hence the explicit stop().
        if (line.empty()) {
            stop();
            throw std::runtime_error("simulator did not start: " + argv[0]);
        }
    }
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    for (int* fd : {&to_child_, &from_child_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::string SimProcess::read_line(Nanos timeout) {
    const Nanos deadline = steady_now() + timeout;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const Nanos left = deadline - steady_now();
        pollfd entry{from_child_, POLLIN, 0};
        // Rounding up keeps a short remainder from becoming a zero wait: 400'000 ns left gives 0 +
        // 1 = 1 ms.
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left / 1'000'000) + 1) <= 0)
            return {};
        char buffer[512];
        const ssize_t n = ::read(from_child_, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string SimProcess::command(const std::string& line) {
    const std::string request = line + "\n";
    if (::write(to_child_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return "ERR write failed";
    // Skips other output lines; each one restarts the five seconds.
    for (;;) {
        const std::string answer = read_line(answer_timeout);
        if (answer.empty() || answer.starts_with("OK") || answer.starts_with("ERR"))
            return answer;
    }
}

int run_program(const std::vector<std::string>& argv) {
    const int pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        exec_child(argv);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed exec shows up as 127, death by a signal as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace tensimo::sim
