/*
 * Starts libobs for the benchmarks, creates sources in it through the host's own API and takes the
 * measurements. A benchmark keeps one Host, makes a Supply, hands its main_source_json to
 * Host::create, and later reads the supply's log back as steady-clock times. Processor shares come
 * from two cpu_by_thread_name readings and the wall time between them. The libobs start-up behind
 * Host and the frame list behind FrameLog are process-wide, so two of either at once would disturb
 * each other.
 */
#include "bench_host.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host_environment.hpp"
#include "render/render_loop.hpp"

namespace tensimo::bench {

namespace {

test::HostEnvironment host_environment;

// The cast holds only for sources of the module's own type with data behind them; create checks
// for null before it comes here.
Source& source_of(obs_source_t* s) { return *static_cast<Source*>(obs_obj_get_data(s)); }

// A file that cannot be opened gives an empty string, which cpu_by_thread_name takes as a thread
// that has ended.
std::string read_first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

Host::Host() {
    host_environment.SetUp();
    if (!obs_initialized())
        throw std::runtime_error("libobs did not start (is an X display available?)");
}

Host::~Host() {
    // Sources go while libobs is still up; the pointers in sources_ mean nothing after TearDown.
    release_all();
    host_environment.TearDown();
}

Source& Host::create(const std::string& json, const std::string& name) {
    obs_data_t* settings = obs_data_create_from_json(json.c_str());
    obs_source_t* s = obs_source_create("tensimo_native", name.c_str(), settings, nullptr);
    obs_data_release(settings);
    // libobs can hand back a source although the module made no data for it. Such a source never
    // enters sources_, so it is released here before the throw.
    if (!s || !obs_obj_get_data(s)) {
        if (s)
            obs_source_release(s);
        throw std::runtime_error("the host made no source of " + json);
    }
    sources_.push_back(s);
    // As when the source appears in the program scene.
    source_of(s).show();
    return source_of(s);
}

void Host::release(Source& source) {
    // A source this host did not make is left alone. Otherwise the host's reference is dropped,
    // and the caller must not use the Source afterwards.
    const auto found = std::ranges::find(sources_, source.source);
    if (found == sources_.end())
        return;
    obs_source_release(*found);
    sources_.erase(found);
}

void Host::release_all() {
    for (auto it = sources_.rbegin(); it != sources_.rend(); ++it)
        obs_source_release(*it);
    sources_.clear();
}

Supply::Supply(const std::string& model_name) : model(model_name) {
    static int made = 0;
    const char* tmp = std::getenv("TMPDIR");
    const std::string log_dir = std::string(tmp ? tmp : "/tmp") + "/tensimo-bench";
    std::filesystem::create_directories(log_dir);
    // The process id separates benchmarks running at once, the counter the supplies within one, as
    // in supply-4242-1.log and supply-4242-2.log.
    log_path_ = log_dir + "/supply-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".log";
    std::filesystem::remove(log_path_);
    // Output on into a wandering load, so that every reading moves the graph; no
    // think time, so that what a cycle takes beyond the wire is the module's.
    process_ = std::make_unique<sim::SimProcess>(std::vector<std::string>{
        TENSIMO_SIM_PROGRAM, "--model", model, "--set-v", "12", "--set-i", "2", "--load", "8", "--output",
        "on", "--drift", "--delay-ms", "0", "--log", log_path_, "--log-answers"});
}

Supply::~Supply() {
    // The simulator ends first, so that nothing writes the log while it is removed. The error code
    // keeps a failed removal from throwing out of the destructor.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove(log_path_, ignored);
}

// A log line is a time in seconds, a blank and the event. A clock event gives the steady-clock
// origin in nanoseconds for the lines after it: origin 5000000000 and a request at 0.25 give
// 5250000000.
std::vector<Supply::Request> Supply::requests() const {
    std::ifstream in(log_path_);
    std::vector<Request> requests;
    Nanos origin = 0;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string event = line.substr(blank + 1);
        if (event.starts_with("clock ")) {
            origin = std::stoll(event.substr(6));
            continue;
        }
        if (event.starts_with("answer ") || event.starts_with("control ") || event.starts_with("panel "))
            continue;
        const double seconds = std::stod(line.substr(0, blank));
        // Rounded, because the product can land just under a whole nanosecond and the cast alone
        // would then lose one.
        requests.push_back({origin + static_cast<Nanos>(std::llround(seconds * 1e9)), event});
    }
    return requests;
}

std::string main_source_json(const Supply& supply, int interval_ms) {
    // Model and endpoint go in unescaped, so they must hold no quotes or backslashes. The closing
    // brace has to stay the last character: the benchmarks insert further settings right before
    // it.
    return R"({"enabled":true,"control_enabled":true,"mode":"direct","transport":"serial","model":")" +
           supply.model + R"(","com":")" + supply.endpoint() + R"(","interval":)" +
           std::to_string(interval_ms) + "}";
}

FrameLog::FrameLog() {
    clear();
    set_frame_sink(&FrameLog::catch_frame);
}

FrameLog::~FrameLog() { set_frame_sink(nullptr); }

void FrameLog::catch_frame(obs_source_t* source, const obs_source_frame* frame) {
    std::lock_guard lock(mutex_);
    // Only the time stamp is kept, not the pixels. The key is the host's pointer, so a later
    // source at the same address would continue the list unless clear() comes between.
    frames_[source].push_back(static_cast<Nanos>(frame->timestamp));
}

std::vector<Nanos> FrameLog::frames_of(const Source& source) const {
    std::lock_guard lock(mutex_);
    const auto found = frames_.find(source.source);
    // A copy made under the lock, so the caller can walk it while frames still arrive.
    return found == frames_.end() ? std::vector<Nanos>{} : found->second;
}

void FrameLog::clear() {
    std::lock_guard lock(mutex_);
    frames_.clear();
}

// Linux cuts thread names to 15 characters, so longer names with the same beginning fall into one
// sum.
std::map<std::string, Nanos> cpu_by_thread_name() {
    std::map<std::string, Nanos> used;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // schedstat's first field is the time on a processor in nanoseconds; stat's
        // clock ticks would be too coarse for threads that run a few ms at a time.
        const std::string name = read_first_line(task.path() / "comm");
        const std::string schedstat = read_first_line(task.path() / "schedstat");
        if (name.empty() || schedstat.empty())
            continue;  // the thread ended meanwhile
        used[name] += std::stoll(schedstat.substr(0, schedstat.find(' ')));
    }
    return used;
}

std::map<std::string, double> core_shares(const std::map<std::string, Nanos>& before,
                                          const std::map<std::string, Nanos>& after, Nanos wall) {
    std::map<std::string, double> shares;
    for (const auto& [name, used] : after) {
        const auto earlier = before.find(name);
        // A name new in the later reading counts from zero. Ended threads drop out of the sums, so
        // the shares are right only if the threads of a name live through both readings.
        const Nanos delta = used - (earlier == before.end() ? 0 : earlier->second);
        shares[name] = static_cast<double>(delta) / static_cast<double>(wall);
    }
    return shares;
}

bool is_module_thread(const std::string& name) { return name.starts_with("tensimo-"); }

void print_thread_shares(const std::map<std::string, double>& shares, const char* indent) {
    // The conditional below picks one of these two sums to add to, so every share is counted
    // exactly once.
    double module = 0, rest = 0;
    for (const auto& [name, share] : shares)
        (is_module_thread(name) ? module : rest) += share;
    for (const auto& [name, share] : shares)
        if (is_module_thread(name))
            std::printf("%s%-16s %6.1f %% of one core\n", indent, name.c_str(), share * 100);
    std::printf("%s%-16s %6.1f %% of one core (the benchmark and libobs)\n", indent, "other threads",
                rest * 100);
    std::printf("%s%-16s %6.1f %% of one core\n", indent, "module in total", module * 100);
}

std::size_t resident_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The kernel's kB here are 1024 bytes; stoull skips the blanks before the number and stops at
    // the unit.
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:"))
            return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
    return 0;
}

Spread spread_of(std::vector<double> values) {
    Spread s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    // The index is q times the count, rounded down: of 4 values the median is the third, of 50 the
    // p99 is the last. The cap would keep a q of 1 inside the array.
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1,
                               static_cast<std::size_t>(q * static_cast<double>(values.size())))];
    };
    s.median = at(0.5);
    s.p99 = at(0.99);
    s.max = values.back();
    return s;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace tensimo::bench
