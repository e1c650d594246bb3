#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "sim/supply.hpp"

namespace tensimo::sim {

struct SimConfig {
    SupplyState device;             // the starting state of every slave
    std::vector<int> slaves = {1};  // RIDEN addresses sharing the line
    int baud = 0;                   // 0: the model's own line speed
    std::string link;               // symlink to the pseudo-terminal, replaced on reconnect
    std::string udp_address;        // non-empty: serve over UDP instead of a serial line
    int udp_port = 18190;
    std::string stray_from;                 // UDP: a second address that sends a stray datagram first
    Nanos device_delay = 1'000'000;         // think time before a reply starts
    Nanos slow_delay = 700'000'000;         // extra delay of the "slow" fault
    std::optional<std::string> terminator;  // text replies; default per model
    std::string log_path;                   // every received request and control event, one per line
    // The log also gets the steady clock at the start and each answer to a question
    // about the output, so that a tool can check every command against what the
    // sender had been told just before.
    bool log_answers = false;
};

// One simulated line: a pseudo-terminal with one supply (or several RIDEN slaves),
// or a UDP endpoint with a KWR102. Serves on its own thread until destroyed.
class Simulator {
public:
    explicit Simulator(SimConfig config);  // throws std::runtime_error when the line cannot be opened
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The pseudo-terminal's path, or "address:port" for UDP.
    std::string endpoint() const;
    // Runs one control command ("output on", "slave 2 fault silent", "unplug-at IOUT1? 2",
    // ...): "OK ..." or "ERR ...".
    std::string command(std::string_view line);
    // Requests received so far (text commands, or Modbus frames in hex), oldest first.
    std::vector<std::string> received() const;
    void clear_received();
    int line_speed() const;

private:
    void serve_serial();
    void serve_udp();
    bool follow_connection(const int& line_fd);
    void open_pseudo_terminal();
    void close_line();
    void open_udp();
    bool line_speed_matches() const;
    void handle_text(const std::string& request, Nanos arrived_at);
    bool command_needs_line_feed() const;
    std::optional<std::string> take_text_command(std::string& pending, Nanos last_byte_at) const;
    int text_wait_ms(bool modbus, const std::string& pending, Nanos last_byte_at) const;
    void handle_modbus(const Bytes& request, Nanos arrived_at);
    std::optional<std::string> text_reply(const std::string& request, Fault& fault,
                                          std::optional<std::size_t>& unplug_after);
    std::optional<std::size_t> take_unplug_plan(const std::string& logged);
    void answer(std::string_view reply, Nanos ready_at, std::optional<std::size_t> unplug_after);
    void hang_up(bool stay_down);
    bool line_noisy() const;
    void emit_noise();
    void paced_write(std::string_view bytes, Nanos start);
    void record(const std::string& event);
    void note_output_answer(const SupplyState& device);
    std::string apply(std::vector<std::string> words, std::string& info);
    double seconds() const;
    Nanos byte_time() const;

    SimConfig config_;
    const Nanos started_at_;
    mutable std::mutex state_mutex_;
    std::vector<SupplyState> slaves_;
    std::deque<std::string> received_;
    // "unplug-at": the request (text, or Modbus frame in hex) that pulls the plug, and
    // how many bytes of its reply still make it onto the line before that.
    struct UnplugPlan {
        std::string request;
        std::size_t reply_bytes = 0;
    };
    std::optional<UnplugPlan> unplug_plan_;
    std::ofstream log_;
    mutable std::mutex line_mutex_;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    int udp_fd_ = -1;
    int stray_fd_ = -1;
    std::string endpoint_;
    std::atomic<Nanos> slow_delay_{0};
    std::atomic<bool> want_connected_{true};
    std::atomic<bool> stopping_{false};
    Nanos noise_sent_until_ = 0;  // serving thread only
    std::uint32_t noise_seed_ = 0x2545F491u;
    std::thread server_;
};

}  // namespace tensimo::sim
