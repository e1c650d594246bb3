// tensimo-app-sim: stands in for the Tensimo desktop app. Serves the per-user
// measurement socket (JSON lines) and the ".Control" socket (one request, one
// answer per connection); its behaviour can be switched while it runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_sim_state.hpp"
#include "devices/app/bridge.hpp"
#include "platform/clock.hpp"
#include "platform/local_channel.hpp"

namespace tensimo::sim {

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Runs a single-threaded loop around ppoll that serves both sockets from one AppSimState. Commands
// from -e, a file or FIFO and standard input go through apply_command, which changes that state
// and may return bytes to send, and sync_listeners then opens or closes the sockets to match. Each
// pass queues a due measurement line, flushes, waits, accepts connections, answers control
// requests and runs new commands. Output goes through per-connection queues of timed chunks, so
// delays and slow readers do not block the loop. The signal handler only sets this flag, which the
// loop tests on each pass.
volatile sig_atomic_t stop_requested = 0;
void on_stop_signal(int) { stop_requested = 1; }

constexpr std::size_t max_queued_bytes = 4 << 20;   // a client that never reads is dropped
constexpr std::size_t max_request_bytes = 1 << 16;  // a control request longer than this is cut off
// How long a control connection stays open without an answer under the silent behaviour.
constexpr auto silent_hold = std::chrono::seconds(30);

// An empty string means the default or off: dir and name fall back to the per-user channel, while
// an empty ack or log writes nothing.
struct Options {
    std::string dir;
    std::string name;
    std::string commands;
    std::string ack;
    std::string log;
    bool read_stdin = false;
    int lifetime_s = 0;
    std::vector<std::string> initial;
};

struct Chunk {
    std::string bytes;
    Clock::time_point not_before;
};

// One accepted connection with the bytes still to be written to it.
struct Peer {
    // Peer has no destructor, so code that removes one from its vector must close fd itself.
    int fd = -1;
    std::deque<Chunk> queue;
    // Sum of the unsent bytes in the queue. push and flush keep it in step, and flush_all compares
    // it with max_queued_bytes.
    std::size_t queued = 0;
    // Control connections only:
    std::string request;
    bool answered = false;
    bool close_when_flushed = false;
    Clock::time_point hold_until{};

    // The queue is strictly first in, first out, so a chunk that is already due still waits behind
    // a later-dated one. This keeps a measurement line from slipping between the two parts of a
    // delayed write.
    void push(std::string bytes, Clock::time_point when) {
        queued += bytes.size();
        queue.push_back({std::move(bytes), when});
    }
    bool wants_to_write(Clock::time_point now) const {
        return !queue.empty() && queue.front().not_before <= now;
    }

    // Writes what is due without blocking; false when the peer is gone.
    bool flush(Clock::time_point now) {
        while (wants_to_write(now)) {
            std::string& bytes = queue.front().bytes;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of
            // SIGPIPE.
            const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            queued -= static_cast<std::size_t>(sent);
            // A partial write leaves the rest at the front: if 60 of 100 bytes are taken, 40 stay
            // for the next round and queued drops by 60.
            bytes.erase(0, static_cast<std::size_t>(sent));
            if (bytes.empty())
                queue.pop_front();
        }
        return true;
    }
};

// Owns one listening socket together with its file in the file system. open and close do nothing
// when already in the wanted state, which lets sync_listeners call them on each pass.
class Listener {
public:
    ~Listener() { close(); }
    bool is_open() const { return fd_ != -1; }
    int fd() const { return fd_; }

    void open(const std::string& path) {
        if (is_open())
            return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for the terminating zero, which comes from the zeroed address
        // because memcpy copies only the characters.
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size());
        struct stat existing {};
        // A socket file left by an earlier run would make bind fail, so it is removed first. lstat
        // does not follow links, so a symbolic link is refused like an ordinary file.
        if (lstat(path.c_str(), &existing) == 0) {
            if (!S_ISSOCK(existing.st_mode))
                throw std::runtime_error("not a socket, left alone: " + path);
            unlink(path.c_str());
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
        // The channel is per user: only its owner may connect.
        const mode_t previous = umask(077);
        const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // The umask belongs to the whole process and is restored at once, before the ack or log
        // file can be created under it.
        umask(previous);
        if (bound != 0 || listen(fd, 16) != 0) {
            // The message is taken before ::close, which may change errno.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw std::runtime_error("cannot serve " + path + ": " + reason);
        }
        // The members are set only after bind and listen succeed, so a throw leaves the listener
        // closed and its destructor has nothing to unlink.
        fd_ = fd;
        path_ = path;
        std::fprintf(stderr, "tensimo-app-sim: serving %s\n", path.c_str());
    }

    void close() {
        if (!is_open())
            return;
        ::close(fd_);
        unlink(path_.c_str());
        fd_ = -1;
    }

    // Accepts every connection already waiting.
    void accept_all(std::vector<Peer>& peers) {
        while (is_open()) {
            const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            // An error also ends the loop, including the usual one that no connection is waiting.
            if (fd < 0)
                return;
            Peer peer;
            peer.fd = fd;
            peers.push_back(std::move(peer));
        }
    }

private:
    int fd_ = -1;
    std::string path_;
};

// The file is opened, flushed and closed on each call, so a script following it sees a line as
// soon as it is written.
void append_to_file(const std::string& path, const std::string& text) {
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text << std::flush;
}

// Command lines from a FIFO, a growing regular file or standard input.
class CommandSource {
public:
    explicit CommandSource(const Options& options) {
        if (!options.commands.empty()) {
            struct stat info {};
            if (stat(options.commands.c_str(), &info) != 0) {
                if (mkfifo(options.commands.c_str(), 0600) != 0)
                    throw std::runtime_error("cannot create " + options.commands);
                // info was not filled by the failed stat, so the type is set by hand for the
                // S_ISREG test below.
                info.st_mode = S_IFIFO;
                created_fifo_ = options.commands;
            }
            tailing_ = S_ISREG(info.st_mode);
            // Opened for writing too, so a FIFO never reports end of file between writers.
            fd_ = open(options.commands.c_str(), (tailing_ ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0)
                throw std::runtime_error("cannot open " + options.commands);
        }
        if (options.read_stdin)
            stdin_fd_ = STDIN_FILENO;
    }
    ~CommandSource() {
        if (fd_ >= 0)
            close(fd_);
        // Only a FIFO created here is removed; one that already existed stays.
        if (!created_fifo_.empty())
            unlink(created_fifo_.c_str());
    }

    bool tailing() const { return tailing_; }
    // A regular file is left out because poll reports it as always readable, which would make the
    // loop spin. wait_for_events uses a short timeout for it instead.
    void add_poll_entries(std::vector<pollfd>& entries) const {
        if (fd_ >= 0 && !tailing_)
            entries.push_back({fd_, POLLIN, 0});
        if (stdin_fd_ >= 0)
            entries.push_back({stdin_fd_, POLLIN, 0});
    }

    // Complete lines that arrived since the last call.
    std::vector<std::string> take_lines() {
        drain(fd_, file_buffer_);
        if (stdin_fd_ >= 0 && !drain(stdin_fd_, stdin_buffer_))
            stdin_fd_ = -1;
        std::vector<std::string> lines;
        split_lines(file_buffer_, lines);
        split_lines(stdin_buffer_, lines);
        return lines;
    }

private:
    // False at end of file on a stream that will not grow again.
    bool drain(int fd, std::string& buffer) {
        if (fd < 0)
            return true;
        char chunk[4096];
        for (;;) {
            // Standard input is not switched to non-blocking mode, so it is polled with a zero
            // timeout before each read; otherwise read could stall the whole loop.
            if (fd == stdin_fd_) {
                pollfd entry{fd, POLLIN, 0};
                if (poll(&entry, 1, 0) <= 0)
                    return true;
            }
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0) {
                buffer.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            return got != 0 || tailing_;
        }
    }
    // Text after the last newline stays in the buffer until the rest arrives: "pause\r\nres"
    // yields "pause" and keeps "res". Blank lines are passed on as empty commands.
    static void split_lines(std::string& buffer, std::vector<std::string>& lines) {
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            buffer.erase(0, end + 1);
        }
    }

    std::string created_fifo_;
    int fd_ = -1;
    int stdin_fd_ = -1;
    bool tailing_ = false;
    std::string file_buffer_;
    std::string stdin_buffer_;
};

class Simulator {
public:
    explicit Simulator(Options options)
        : options_(std::move(options)), commands_(options_), started_(Clock::now()) {
        const std::string name = options_.name.empty() ? bridge_pipe_name() : options_.name;
        // With dir "/tmp/x" and name "demo" the sockets become /tmp/x/demo and
        // /tmp/x/demo.Control.
        measurement_path_ = options_.dir.empty() ? local_channel_path(name) : options_.dir + "/" + name;
        control_path_ = measurement_path_ + ".Control";
    }

    int run() {
        // The initial commands run before a socket exists, so no client sees the states in
        // between. They are not acknowledged, which keeps "ready" ahead of the command outcomes.
        for (const std::string& command : options_.initial)
            execute(command, false);
        sync_listeners();
        // Set when an initial command asks to quit or a socket could not be opened; neither case
        // writes "ready".
        if (quit_) {
            shut_down();
            return 2;
        }
        append_to_file(options_.ack, "ready\n");
        next_line_ = Clock::now();
        // The lifetime counts from construction, so time spent on the initial commands is
        // included.
        const auto deadline = options_.lifetime_s > 0 ? started_ + std::chrono::seconds(options_.lifetime_s)
                                                      : Clock::time_point::max();
        while (!stop_requested && !quit_ && Clock::now() < deadline) {
            stream_due_lines();
            // Flushing before the wait means ppoll has to watch for writability only where a
            // socket did not take everything.
            flush_all();
            wait_for_events(deadline);
            measurement_listener_.accept_all(clients_);
            control_listener_.accept_all(controls_);
            serve_control_requests();
            for (const std::string& command : commands_.take_lines())
                execute(command, true);
            sync_listeners();
        }
        shut_down();
        return 0;
    }

private:
    double elapsed_s() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    void execute(const std::string& command, bool acknowledge) {
        // The old streaming state and rate are kept so that a start, a resume or a new rate can be
        // recognised after the command.
        const bool was_streaming = streaming();
        const double previous_rate = state_.rate_hz;
        std::string outcome = "ok";
        try {
            const Effect effect = apply_command(state_, command, wall_clock_ms(), elapsed_s());
            const auto now = Clock::now();
            // Only the second write can be delayed: with second_part_after_ms at 300, writes[0] is
            // due now and writes[1] 300 ms later, for each connected client.
            for (std::size_t i = 0; i < effect.writes.size(); ++i) {
                const auto when =
                    i == 1 && effect.second_part_after_ms ? now + Millis(*effect.second_part_after_ms) : now;
                for (Peer& client : clients_)
                    client.push(effect.writes[i], when);
            }
            // Closing discards what is still queued, including the writes pushed just above.
            if (effect.close_clients)
                close_all(clients_);
            quit_ = quit_ || effect.quit;
        } catch (const std::exception& error) {
            outcome = std::string("error ") + error.what();
            std::fprintf(stderr, "tensimo-app-sim: %s: %s\n", command.c_str(), error.what());
        }
        // Without this reset a change from 0.1 to 10 lines per second could wait almost 10 s for
        // the old due time. Commands that alter neither streaming nor rate leave the schedule
        // alone.
        if (streaming() && (!was_streaming || state_.rate_hz != previous_rate))
            next_line_ = Clock::now();
        // Due bytes are offered to the sockets before the acknowledgement, so a script that reads
        // "ok" knows they were not left for the next pass.
        flush_all();
        if (acknowledge)
            append_to_file(options_.ack, outcome + "\n");
    }

    // The test for a positive rate also protects the division by rate_hz in stream_due_lines.
    bool streaming() const { return state_.serving && !state_.paused && state_.rate_hz > 0; }

    void stream_due_lines() {
        const auto now = Clock::now();
        if (!streaming() || now < next_line_)
            return;
        const std::string line = measurement_line(state_, wall_clock_ms(), elapsed_s());
        for (Peer& client : clients_)
            client.push(line, now);
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / state_.rate_hz));
        // Adding the period to the due time, not to now, avoids drift: at 10 Hz a line due at 1.00
        // s and sent at 1.03 s is followed by one at 1.10 s. If it is sent at 1.35 s, the next is
        // due at 1.35 s, so missed lines are skipped and not sent in a burst.
        next_line_ = std::max(next_line_ + period, now);
    }

    void flush_all() {
        const auto now = Clock::now();
        std::erase_if(clients_, [&](Peer& client) {
            // The backlog is checked after the flush, so only bytes the client has failed to take
            // count against the limit.
            const bool gone = !client.flush(now) || client.queued > max_queued_bytes;
            if (gone)
                close(client.fd);
            return gone;
        });
        std::erase_if(controls_, [&](Peer& control) {
            // A control connection ends when the peer is gone, when its reply is fully sent, or
            // when a silent hold runs out. One whose request is still incomplete meets neither of
            // the last two and stays.
            const bool done = !control.flush(now) || (control.close_when_flushed && control.queue.empty()) ||
                              (control.answered && !control.close_when_flushed && now >= control.hold_until);
            if (done)
                close(control.fd);
            return done;
        });
    }

    void wait_for_events(Clock::time_point deadline) {
        const auto now = Clock::now();
        // A followed file cannot wake ppoll, so it is checked every 5 ms; otherwise 500 ms is the
        // longest sleep.
        auto wake = std::min(deadline, now + Millis(commands_.tailing() ? 5 : 500));
        if (streaming())
            wake = std::min(wake, next_line_);
        std::vector<pollfd> entries;
        for (const Listener* listener : {&measurement_listener_, &control_listener_})
            if (listener->is_open())
                entries.push_back({listener->fd(), POLLIN, 0});
        for (std::vector<Peer>* peers : {&clients_, &controls_}) {
            for (const Peer& peer : *peers) {
                // A control client that may already have hung up is not watched while its answer waits.
                short events = peer.answered && peer.close_when_flushed ? 0 : POLLIN;
                // POLLOUT is requested only for a chunk that is due, since an idle socket is
                // nearly always writable and would end the wait at once. A later chunk shortens
                // the sleep instead.
                if (peer.wants_to_write(now))
                    events |= POLLOUT;
                else if (!peer.queue.empty())
                    wake = std::min(wake, peer.queue.front().not_before);
                if (peer.answered && !peer.close_when_flushed)
                    wake = std::min(wake, peer.hold_until);
                entries.push_back({peer.fd, events, 0});
            }
        }
        commands_.add_poll_entries(entries);
        // A wake time already past becomes a zero timeout, so ppoll only checks and returns.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wake - now, {}));
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                               static_cast<long>(wait.count() % 1'000'000'000)};
        sigset_t unblocked;
        sigemptyset(&unblocked);
        // The empty mask applies just for the duration of the call, so a stop signal blocked in
        // main is delivered here and interrupts the wait. The returned events are not examined:
        // after a wake the sockets are simply tried without blocking.
        ppoll(entries.data(), entries.size(), &timeout, &unblocked);
        discard_client_input();
    }

    // Measurement clients only read; anything they send is dropped, and their hang-up noticed.
    void discard_client_input() {
        std::erase_if(clients_, [](Peer& client) {
            char scratch[1024];
            for (;;) {
                const ssize_t got = recv(client.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (got > 0)
                    continue;
                // Nothing more to read means the client is still connected. End of input or
                // another error falls through to the close.
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    return false;
                close(client.fd);
                return true;
            }
        });
    }

    void serve_control_requests() {
        const auto now = Clock::now();
        for (Peer& control : controls_) {
            // After the answer, input is read only to notice a hang-up. Setting close_when_flushed
            // also ends a silent hold early, because flush_all then finds an empty queue.
            if (control.answered) {
                char scratch[256];
                const ssize_t got = recv(control.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    control.close_when_flushed = true;  // the client hung up
                continue;
            }
            bool ended = false;
            char chunk[4096];
            for (;;) {
                const ssize_t got = recv(control.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0) {
                    control.request.append(chunk, static_cast<std::size_t>(got));
                    continue;
                }
                ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                break;
            }
            const auto end = control.request.find('\n');
            // The request is complete at a newline, at the end of input, or once it exceeds the
            // size limit; until then the bytes wait in control.request for the next pass.
            if (end == std::string::npos && !ended && control.request.size() <= max_request_bytes)
                continue;
            // Without a newline end is npos, the largest value, so min selects the whole buffer.
            const std::string request = control.request.substr(0, std::min(end, control.request.size()));
            answer(control, request, now, ended);
        }
    }

    void answer(Peer& control, const std::string& request, Clock::time_point now, bool peer_gone) {
        control.answered = true;
        // Logged before the behaviour is chosen, so requests that get no reply are recorded too.
        append_to_file(options_.log, request + "\n");
        std::fprintf(stderr, "tensimo-app-sim: control request %s\n", request.c_str());
        // Nothing is queued in this case, so the next flush_all closes the connection without a
        // reply.
        if (peer_gone || state_.control == ControlBehaviour::close) {
            control.close_when_flushed = true;
            return;
        }
        if (state_.control == ControlBehaviour::silent) {
            // close_when_flushed stays false here; setting it would close the empty-queued
            // connection at once instead of after the hold.
            control.hold_until = now + silent_hold;
            return;
        }
        const std::string reply = control_reply(state_, request);
        const auto at = now + Millis(state_.control_delay_ms);
        // With a delay of 200 ms and a split of 300 ms, a reply of 101 bytes goes out as 50 bytes
        // after 200 ms and 51 after 500 ms.
        if (state_.control_split_ms > 0) {
            const std::size_t half = reply.size() / 2;
            control.push(reply.substr(0, half), at);
            control.push(reply.substr(half), at + Millis(state_.control_split_ms));
        } else {
            control.push(reply, at);
        }
        // flush_all also requires an empty queue, so delayed parts are still sent before the
        // connection closes.
        control.close_when_flushed = true;
    }

    // Brings the sockets in line with the state after commands have run. The control socket needs
    // both serving and control_served, and a socket that cannot be opened ends the run through
    // quit_.
    void sync_listeners() {
        try {
            if (state_.serving)
                measurement_listener_.open(measurement_path_);
            if (state_.serving && state_.control_served)
                control_listener_.open(control_path_);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tensimo-app-sim: %s\n", error.what());
            quit_ = true;
        }
        // Closing a listener does not affect connections already accepted, so those are closed
        // separately.
        if (!state_.serving) {
            measurement_listener_.close();
            close_all(clients_);
        }
        if (!state_.serving || !state_.control_served) {
            control_listener_.close();
            close_all(controls_);
        }
    }

    static void close_all(std::vector<Peer>& peers) {
        for (const Peer& peer : peers)
            close(peer.fd);
        peers.clear();
    }

    void shut_down() {
        close_all(clients_);
        close_all(controls_);
        measurement_listener_.close();
        control_listener_.close();
        std::fprintf(stderr, "tensimo-app-sim: stopped\n");
    }

    // Must stay declared before commands_: members are initialised in declaration order, and
    // CommandSource reads options_ in its constructor.
    Options options_;
    CommandSource commands_;
    AppSimState state_;
    Clock::time_point started_;
    Clock::time_point next_line_{};
    std::string measurement_path_;
    std::string control_path_;
    Listener measurement_listener_;
    Listener control_listener_;
    std::vector<Peer> clients_;
    std::vector<Peer> controls_;
    bool quit_ = false;
};

void print_usage() {
    std::printf(
        "usage: tensimo-app-sim [options]\n"
        "  --dir DIR          serve in DIR instead of $XDG_RUNTIME_DIR (or /tmp)\n"
        "  --name NAME        channel name instead of the one derived for this user\n"
        "  --commands PATH    read commands from PATH: a FIFO (created when missing) or a\n"
        "                     regular file that is followed as it grows\n"
        "  --stdin            read commands from standard input too\n"
        "  --ack FILE         append \"ready\" once serving, then \"ok\" or \"error ...\" per command\n"
        "  --log FILE         append every control request line\n"
        "  --lifetime SEC     exit after SEC seconds (0, the default: run until stopped)\n"
        "  -e COMMAND         run COMMAND before serving (repeatable)\n"
        "SIGINT or SIGTERM stops it; its sockets are removed.\n\n%s",
        command_help());
}

// Errors leave as exceptions, including the one stoi throws for a lifetime that is not a number,
// and main turns them into exit status 2.
Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--dir")
            options.dir = value();
        else if (arg == "--name")
            options.name = value();
        else if (arg == "--commands")
            options.commands = value();
        else if (arg == "--ack")
            options.ack = value();
        else if (arg == "--log")
            options.log = value();
        else if (arg == "--lifetime")
            options.lifetime_s = std::stoi(value());
        else if (arg == "--stdin")
            options.read_stdin = true;
        else if (arg == "-e")
            options.initial.push_back(value());
        else if (arg == "--help" || arg == "-h") {
            print_usage();
            std::exit(0);
        } else
            throw std::runtime_error("unknown option " + arg);
    }
    return options;
}

}  // namespace

}  // namespace tensimo::sim

int main(int argc, char** argv) {
    using namespace tensimo::sim;
    try {
        const Options options = parse_options(argc, argv);
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        // send already suppresses SIGPIPE; ignoring it here covers other writes too, such as
        // messages to a closed standard error.
        signal(SIGPIPE, SIG_IGN);
        // Stop signals are taken only while waiting, so none is lost between checks.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        // Blocked before the simulator is built, so a stop signal during set-up stays pending
        // until the first ppoll.
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        // Built inside the try block, so if run throws, unwinding closes the listeners and removes
        // their socket files and a FIFO created here.
        Simulator simulator(options);
        return simulator.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tensimo-app-sim: %s\n", error.what());
        return 2;
    }
}
