#pragma once

// The companion app as the Linux app simulator (tools/sim/app_sim_main.cpp)
// plays it, over this account's named pipes instead of Unix sockets: the same
// commands and the same lines and answers (tools/sim/app_sim_state.hpp), served
// by a thread (of the process app_process.hpp starts).
//
// Method: one thread owns every pipe handle. It keeps one listening instance of
// each pipe while it serves (any number of instances may exist, so a client can
// connect while an earlier one is still being dropped), learns of a connection
// through an overlapped ConnectNamedPipe, and writes with overlapped writes that
// it gives up when the server stops. Commands are handed to that thread and run
// there in the order given, after it has taken every connection made so far, as
// the Linux simulator does; `run` returns once the command has taken effect on
// the listeners (writes may still be on their way, since a full pipe waits for
// its reader, and the reader may be the caller).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "devices/app/bridge.hpp"
#include "platform/clock.hpp"
#include "platform/local_channel.hpp"
#include "platform/wide_text_win32.hpp"
#include "sim/app_sim_state.hpp"

namespace tensimo::test {

class AppPipeServer {
public:
    // Runs the commands before serving; by default the stream is paused, so that
    // lines go out only when a command writes them.
    explicit AppPipeServer(std::vector<std::string> initial = {"pause"})
        : measurement_path_(to_wide(local_channel_path(bridge_pipe_name()))),
          control_path_(to_wide(local_channel_path(bridge_control_pipe_name()))) {
        for (const std::string& command : initial)
            sim::apply_command(state_, command, wall_clock_ms(), 0);
        sync_listeners();
        thread_ = std::thread([this] { serve(); });
    }

    ~AppPipeServer() {
        {
            std::lock_guard hold(mutex_);
            stopping_ = true;
        }
        thread_.join();
        measurement_listener_.reset();
        control_listener_.reset();
    }

    AppPipeServer(const AppPipeServer&) = delete;
    AppPipeServer& operator=(const AppPipeServer&) = delete;

    // Runs one simulator command; "ok", or "error" and the reason.
    std::string run(const std::string& command) {
        std::unique_lock hold(mutex_);
        const std::size_t ticket = issued_++;
        commands_.push_back(command);
        changed_.wait(hold, [&] { return outcomes_.size() > ticket || stopping_; });
        return outcomes_.size() > ticket ? outcomes_[ticket] : "error server stopped";
    }

    // The control requests received so far, one line each.
    std::string control_log() const {
        std::lock_guard hold(mutex_);
        return control_log_;
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Chunk {
        std::string bytes;
        Clock::time_point not_before;
        bool hang_up = false;  // close the connection here instead of writing
    };

    // One server end of a pipe with its own event for overlapped operations.
    struct Instance {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        HANDLE event = nullptr;
        OVERLAPPED connecting{};
        bool connect_pending = false;

        explicit Instance(const std::wstring& path) {
            pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                    65536, 65536, 0, nullptr);
            event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (pipe == INVALID_HANDLE_VALUE || event == nullptr)
                throw std::runtime_error("cannot serve a pipe instance");
            connecting.hEvent = event;
            if (ConnectNamedPipe(pipe, &connecting))
                return;
            connect_pending = GetLastError() == ERROR_IO_PENDING;
        }
        ~Instance() {
            if (connect_pending) {
                CancelIoEx(pipe, &connecting);
                DWORD ignored = 0;
                GetOverlappedResult(pipe, &connecting, &ignored, TRUE);
            }
            CloseHandle(pipe);
            CloseHandle(event);
        }
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        bool connected() {
            if (!connect_pending)
                return true;
            DWORD ignored = 0;
            if (!GetOverlappedResult(pipe, &connecting, &ignored, FALSE) &&
                GetLastError() == ERROR_IO_INCOMPLETE)
                return false;
            // Connected, or a client that came and went: as a peer it fails its first write.
            connect_pending = false;
            return true;
        }

        // Waits for an overlapped operation, giving it up when `stop` says so.
        template <typename Stop>
        std::optional<DWORD> finish(OVERLAPPED& operation, BOOL started, Stop&& stop) {
            if (!started && GetLastError() != ERROR_IO_PENDING)
                return std::nullopt;
            while (WaitForSingleObject(event, 5) == WAIT_TIMEOUT) {
                if (stop()) {
                    CancelIoEx(pipe, &operation);
                    break;
                }
            }
            DWORD done = 0;
            if (!GetOverlappedResult(pipe, &operation, &done, TRUE))
                return std::nullopt;
            return done;
        }

        template <typename Stop>
        bool write(const std::string& bytes, Stop&& stop) {
            OVERLAPPED operation{};
            operation.hEvent = event;
            ResetEvent(event);
            const BOOL started =
                WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &operation);
            return finish(operation, started, stop) == bytes.size();
        }

        // What the client has sent so far, without waiting; nothing once it has gone.
        std::optional<std::string> read_waiting() {
            DWORD waiting = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr))
                return std::nullopt;
            std::string bytes(waiting, '\0');
            if (waiting == 0)
                return bytes;
            OVERLAPPED operation{};
            operation.hEvent = event;
            ResetEvent(event);
            const BOOL started = ReadFile(pipe, bytes.data(), waiting, nullptr, &operation);
            const std::optional<DWORD> got = finish(operation, started, [] { return false; });
            if (!got)
                return std::nullopt;
            bytes.resize(*got);
            return bytes;
        }
    };

    struct Peer {
        std::unique_ptr<Instance> instance;
        std::deque<Chunk> queue;
        std::string request;  // control peers: what the client sent so far
        bool answered = false;
    };

    static constexpr std::size_t max_request_bytes = 1 << 16;

    bool stopping() {
        std::lock_guard hold(mutex_);
        return stopping_;
    }

    double elapsed_s() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    void serve() {
        while (!stopping()) {
            accept(measurement_listener_, clients_);
            accept(control_listener_, controls_);
            run_commands();
            stream_due_line();
            sync_listeners();
            flush(clients_);
            serve_control_requests();
            flush(controls_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        clients_.clear();
        controls_.clear();
    }

    // One connection a pass, so that an instance that fails at once cannot keep the loop here.
    void accept(std::unique_ptr<Instance>& listener, std::vector<Peer>& peers) {
        const std::wstring& path = &peers == &clients_ ? measurement_path_ : control_path_;
        if (listener && listener->connected()) {
            peers.push_back(Peer{std::move(listener), {}, {}, false});
            listener = std::make_unique<Instance>(path);
        }
    }

    void run_commands() {
        std::unique_lock hold(mutex_);
        while (!commands_.empty()) {
            const std::string command = commands_.front();
            commands_.pop_front();
            hold.unlock();
            std::string outcome = "ok";
            try {
                apply(sim::apply_command(state_, command, wall_clock_ms(), elapsed_s()));
            } catch (const std::exception& error) {
                outcome = std::string("error ") + error.what();
            }
            sync_listeners();
            hold.lock();
            outcomes_.push_back(outcome);
        }
        changed_.notify_all();
    }

    void apply(const sim::Effect& effect) {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < effect.writes.size(); ++i) {
            const auto when = i == 1 && effect.second_part_after_ms
                                  ? now + std::chrono::milliseconds(*effect.second_part_after_ms)
                                  : now;
            for (Peer& client : clients_)
                client.queue.push_back({effect.writes[i], when});
        }
        if (effect.close_clients)
            for (Peer& client : clients_)
                client.queue.push_back({{}, now, true});
        if (effect.quit) {
            state_.serving = false;
            std::lock_guard hold(mutex_);
            stopping_ = true;
        }
    }

    void stream_due_line() {
        const auto now = Clock::now();
        if (!state_.serving || state_.paused || state_.rate_hz <= 0 || now < next_line_)
            return;
        const std::string line = sim::measurement_line(state_, wall_clock_ms(), elapsed_s());
        for (Peer& client : clients_)
            client.queue.push_back({line, now});
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / state_.rate_hz));
        next_line_ = std::max(next_line_ + period, now);
    }

    void sync_listeners() {
        if (state_.serving && !measurement_listener_)
            measurement_listener_ = std::make_unique<Instance>(measurement_path_);
        if (state_.serving && state_.control_served && !control_listener_)
            control_listener_ = std::make_unique<Instance>(control_path_);
        if (!state_.serving) {
            measurement_listener_.reset();
            clients_.clear();
        }
        if (!state_.serving || !state_.control_served) {
            control_listener_.reset();
            controls_.clear();
        }
    }

    // Writes what is due to each peer; a peer that hangs up, fails, or does not
    // take a write for a long while (a client that never reads) is dropped.
    void flush(std::vector<Peer>& peers) {
        const auto now = Clock::now();
        const auto give_up = [this, deadline = now + std::chrono::seconds(20)] {
            return stopping() || Clock::now() > deadline;
        };
        std::erase_if(peers, [&](Peer& peer) {
            while (!peer.queue.empty() && peer.queue.front().not_before <= now) {
                const Chunk chunk = peer.queue.front();
                peer.queue.pop_front();
                if (chunk.hang_up)
                    return true;
                if (!chunk.bytes.empty() && !peer.instance->write(chunk.bytes, give_up))
                    return true;
            }
            return false;
        });
    }

    void serve_control_requests() {
        std::erase_if(controls_, [&](Peer& control) {
            const std::optional<std::string> got = control.instance->read_waiting();
            if (control.answered)
                return !got;  // a silent app keeps the line until the client leaves
            if (got)
                control.request += *got;
            const auto end = control.request.find('\n');
            if (got && end == std::string::npos && control.request.size() <= max_request_bytes)
                return false;
            return !answer(control, control.request.substr(0, std::min(end, control.request.size())), !got);
        });
    }

    // False when the connection is to be dropped at once.
    bool answer(Peer& control, const std::string& request, bool client_gone) {
        control.answered = true;
        {
            std::lock_guard hold(mutex_);
            control_log_ += request + "\n";
        }
        if (client_gone || state_.control == sim::ControlBehaviour::close)
            return false;
        if (state_.control == sim::ControlBehaviour::silent)
            return true;
        const std::string reply = sim::control_reply(state_, request);
        const auto at = Clock::now() + std::chrono::milliseconds(state_.control_delay_ms);
        if (state_.control_split_ms > 0) {
            const std::size_t half = reply.size() / 2;
            control.queue.push_back({reply.substr(0, half), at});
            control.queue.push_back(
                {reply.substr(half), at + std::chrono::milliseconds(state_.control_split_ms)});
        } else {
            control.queue.push_back({reply, at});
        }
        control.queue.push_back({{}, at, true});
        return true;
    }

    const std::wstring measurement_path_;
    const std::wstring control_path_;
    const Clock::time_point started_ = Clock::now();
    Clock::time_point next_line_ = Clock::now();

    // Owned by the serving thread once it runs.
    sim::AppSimState state_;
    std::unique_ptr<Instance> measurement_listener_;
    std::unique_ptr<Instance> control_listener_;
    std::vector<Peer> clients_;
    std::vector<Peer> controls_;

    // Shared with the callers.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> commands_;
    std::vector<std::string> outcomes_;
    std::size_t issued_ = 0;
    std::string control_log_;
    bool stopping_ = false;

    std::thread thread_;
};

}  // namespace tensimo::test
