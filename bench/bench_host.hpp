#pragma once

// What the in-process benchmarks share: the real libobs with the module loaded (as
// the unit tests start it), Tensimo sources created through the host, simulated
// supplies as child processes whose request logs carry steady-clock times, frames
// caught on their way to the host, and the process's threads and memory as /proc
// shows them.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <obs.h>

#include "sim/sim_process.hpp"
#include "source/source.hpp"

namespace tensimo::bench {

// libobs started, module loaded; both undone at the end of the scope.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // A shown source of the registered type (its threads run at once); released
    // with the host or by release().
    Source& create(const std::string& json, const std::string& name);
    void release(Source& source);
    void release_all();

private:
    std::vector<obs_source_t*> sources_;
};

// A simulated supply on its own pseudo-terminal, in a child process, logging every
// request it receives (under $TMPDIR/tensimo-bench).
class Supply {
public:
    struct Request {
        Nanos at;  // steady clock, when the request had arrived
        std::string text;
    };

    explicit Supply(const std::string& model);
    ~Supply();  // the simulator ends and its log goes
    Supply(const Supply&) = delete;
    Supply& operator=(const Supply&) = delete;
    std::string endpoint() const { return process_->endpoint(); }
    std::string command(const std::string& line) { return process_->command(line); }
    // Requests logged so far (text commands, or Modbus frames in hex).
    std::vector<Request> requests() const;
    const std::string model;

private:
    std::string log_path_;
    std::unique_ptr<sim::SimProcess> process_;
};

// Settings of a source polling the supply every `interval_ms`.
std::string main_source_json(const Supply& supply, int interval_ms = 100);

// Frame time stamps per host source, from the moment this is created until it is
// destroyed; frames do not reach the host meanwhile.
class FrameLog {
public:
    FrameLog();
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    std::vector<Nanos> frames_of(const Source& source) const;
    void clear();

private:
    static void catch_frame(obs_source_t* source, const obs_source_frame* frame);
    static inline std::mutex mutex_;
    static inline std::map<const obs_source_t*, std::vector<Nanos>> frames_;
};

// Processor time of this process's live threads so far, summed per thread name.
std::map<std::string, Nanos> cpu_by_thread_name();
// What each thread name used between two readings of cpu_by_thread_name, as a
// share of one core over `wall`.
std::map<std::string, double> core_shares(const std::map<std::string, Nanos>& before,
                                          const std::map<std::string, Nanos>& after, Nanos wall);
// The module's threads are the ones its sources name "tensimo-...".
bool is_module_thread(const std::string& name);
void print_thread_shares(const std::map<std::string, double>& shares, const char* indent);

// Resident memory of this process (VmRSS), in bytes.
std::size_t resident_bytes();

struct Spread {
    double median = 0, p99 = 0, max = 0;
    std::size_t count = 0;
};
Spread spread_of(std::vector<double> values);

void pause_ms(int ms);

// Sleeps until the condition holds or `limit` passes; true when it held.
template <typename Condition>
bool wait_for(Condition&& condition, Nanos limit) {
    const Nanos deadline = steady_now() + limit;
    while (!condition()) {
        if (steady_now() >= deadline)
            return condition();
        pause_ms(5);
    }
    return true;
}

const char* verdict(bool met);

}  // namespace tensimo::bench
