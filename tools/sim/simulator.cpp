#include "sim/simulator.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "devices/pause.hpp"
#include "devices/riden/modbus.hpp"

namespace tensimo::sim {
namespace {

constexpr std::size_t received_kept = 20000;
constexpr Nanos stale_partial_frame = 50'000'000;
constexpr Nanos idle_wait_ms = 20;
constexpr Nanos command_gap_ms = 20;

// A wire keeps its pace however busy the machine is. A serving thread that lost the
// processor halfway through a reply would leave a pause in it that the reader takes
// for the quiet gap ending it, or would answer too late, so the thread asks for a
// real-time priority where the system grants one (it only ever waits or writes a
// few bytes); elsewhere it runs as before.
void keep_pace_under_load() {
    sched_param priority{};
    priority.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_RR, &priority);
}

std::string hex(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ", byte);
        text += digits;
    }
    return text;
}

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
    return out;
}

sockaddr_in socket_address(const std::string& address, int port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1)
        throw std::runtime_error("invalid IPv4 address " + address);
    return result;
}

int bound_udp_socket(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = socket_address(address, port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot bind UDP " + address + ":" + std::to_string(port));
    }
    return fd;
}

std::optional<double> number(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

Simulator::Simulator(SimConfig config) : config_(std::move(config)), started_at_(steady_now()) {
    if (config_.baud == 0)
        config_.baud = config_.device.model.starts_with("KA") ? 9600 : 115200;
    slow_delay_ = config_.slow_delay;
    if (!config_.terminator)
        config_.terminator = default_terminator(config_.device.model);
    if (!config_.device.model.starts_with("RD"))
        config_.slaves = {config_.device.slave};
    for (const int address : config_.slaves) {
        SupplyState slave = config_.device;
        slave.slave = address;
        slaves_.push_back(slave);
    }
    if (!config_.log_path.empty()) {
        log_.open(config_.log_path, std::ios::app);
        if (!log_)
            throw std::runtime_error("cannot open log " + config_.log_path);
        if (config_.log_answers)
            log_ << "0.000000 clock " << started_at_ << '\n' << std::flush;
    }
    if (config_.udp_address.empty()) {
        open_pseudo_terminal();
        server_ = std::thread([this] {
            keep_pace_under_load();
            serve_serial();
        });
    } else {
        open_udp();
        server_ = std::thread([this] {
            keep_pace_under_load();
            serve_udp();
        });
    }
}

Simulator::~Simulator() {
    stopping_ = true;
    if (server_.joinable())
        server_.join();
    close_line();
    if (!config_.link.empty())
        ::unlink(config_.link.c_str());
}

std::string Simulator::endpoint() const {
    std::lock_guard guard(line_mutex_);
    return endpoint_;
}

int Simulator::line_speed() const { return config_.baud; }

double Simulator::seconds() const { return static_cast<double>(steady_now() - started_at_) / 1e9; }

Nanos Simulator::byte_time() const { return 10'000'000'000 / config_.baud; }  // start + 8 data + stop bits

void Simulator::open_pseudo_terminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        throw std::runtime_error("cannot create a pseudo-terminal");
    }
    const std::string path = ::ptsname(master);
    // Holding the slave end open keeps the line up between the module's opens, and
    // lets the simulator see the line speed the module chose.
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        ::close(master);
        if (slave >= 0)
            ::close(slave);
        throw std::runtime_error("cannot open " + path);
    }
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, static_cast<speed_t>(config_.baud));  // glibc takes plain rates too
    ::tcsetattr(slave, TCSANOW, &tio);
    if (!config_.link.empty()) {
        ::unlink(config_.link.c_str());
        if (::symlink(path.c_str(), config_.link.c_str()) != 0) {
            ::close(master);
            ::close(slave);
            throw std::runtime_error("cannot create link " + config_.link);
        }
    }
    std::lock_guard guard(line_mutex_);
    master_fd_ = master;
    slave_fd_ = slave;
    endpoint_ = path;
}

void Simulator::open_udp() {
    const int fd = bound_udp_socket(config_.udp_address, config_.udp_port);
    int stray = -1;
    if (!config_.stray_from.empty()) {
        try {
            stray = bound_udp_socket(config_.stray_from, config_.udp_port);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    std::lock_guard guard(line_mutex_);
    udp_fd_ = fd;
    stray_fd_ = stray;
    endpoint_ = config_.udp_address + ":" + std::to_string(config_.udp_port);
}

void Simulator::close_line() {
    std::lock_guard guard(line_mutex_);
    for (int* fd : {&master_fd_, &slave_fd_, &udp_fd_, &stray_fd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    endpoint_.clear();
}

bool Simulator::line_speed_matches() const {
    termios tio{};
    termios expected{};
    ::cfsetspeed(&expected, static_cast<speed_t>(config_.baud));
    return ::tcgetattr(slave_fd_, &tio) == 0 && ::cfgetospeed(&tio) == ::cfgetospeed(&expected);
}

void Simulator::record(const std::string& event) {
    // Callers hold state_mutex_.
    received_.push_back(event);
    if (received_.size() > received_kept)
        received_.pop_front();
    if (log_.is_open()) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.6f ", seconds());
        log_ << stamp << event << '\n' << std::flush;
    }
}

void Simulator::note_output_answer(const SupplyState& device) {
    // Callers hold state_mutex_. Only the log hears it: tests read received() as the wire.
    if (!config_.log_answers || !log_.is_open())
        return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.6f ", seconds());
    log_ << stamp << "answer slave " << device.slave << " output " << (device.output_on ? "on" : "off")
         << '\n'
         << std::flush;
}

std::vector<std::string> Simulator::received() const {
    std::lock_guard guard(state_mutex_);
    return {received_.begin(), received_.end()};
}

void Simulator::clear_received() {
    std::lock_guard guard(state_mutex_);
    received_.clear();
}

// A reply reaches the reader as a USB serial adapter hands it over: in one piece,
// once the last byte has crossed the wire at the line's speed. Writing it byte by
// byte would let a busy machine stall the simulator in the middle of a reply for
// longer than the reader's quiet gap, a split that no supply behind an adapter makes.
void Simulator::paced_write(std::string_view bytes, Nanos start) {
    pause_for(start + static_cast<Nanos>(bytes.size()) * byte_time() - steady_now());
    std::size_t sent = 0;
    while (sent < bytes.size() && !stopping_) {
        const ssize_t n = ::write(master_fd_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0)
            break;  // a full queue drops, as a wire would
        sent += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> Simulator::text_reply(const std::string& request, Fault& fault,
                                                 std::optional<std::size_t>& unplug_after) {
    std::lock_guard guard(state_mutex_);
    record(printable(request));
    unplug_after = take_unplug_plan(printable(request));
    SupplyState& device = slaves_.front();
    fault = device.fault;
    // A failing adapter or a line at the wrong speed never delivers the request.
    if (fault == Fault::eio || fault == Fault::noise)
        return std::nullopt;
    std::optional<std::string> reply = korad_execute(device, request, seconds());
    const bool output_question = request == "STATUS?" || request == "OUT?";
    if (fault == Fault::silent_status && output_question)
        reply.reset();
    if (reply && output_question && fault == Fault::none)
        note_output_answer(device);
    if (reply && request != "STATUS?")
        *reply += *config_.terminator;
    return reply;
}

std::optional<std::size_t> Simulator::take_unplug_plan(const std::string& logged) {
    // Callers hold state_mutex_. A Modbus frame is named by its hex digits without blanks.
    std::string compact = logged;
    std::erase(compact, ' ');
    if (!unplug_plan_ || !compact.starts_with(unplug_plan_->request))
        return std::nullopt;
    const std::size_t bytes = unplug_plan_->reply_bytes;
    unplug_plan_.reset();
    return bytes;
}

// Drops the line as a pulled cable would: the reader's handle fails from now on.
// A line that does not stay down comes up again, behind the same link, on the
// serving thread's next turn.
void Simulator::hang_up(bool stay_down) {
    if (stay_down)
        want_connected_ = false;
    {
        // In the log before the line drops: a reader that sees the hang-up finds it there.
        std::lock_guard guard(state_mutex_);
        record(stay_down ? "unplugged" : "hang-up (eio)");
    }
    close_line();
    // An unplugged adapter's device node goes away. Left behind, the link would name a
    // pseudo-terminal number that any other program may be given next, and a reader
    // opening it again would talk to whatever serves that one.
    if (stay_down && !config_.link.empty())
        ::unlink(config_.link.c_str());
}

// Writes the reply when it is due; with a plan to unplug, only its first bytes,
// and the plug goes once the reader has taken them off the line. The reply's
// bytes start crossing the wire the moment it is ready, so its last one lands
// a reply's length after that, not after whenever this thread woke up again:
// one wait, and the timer's lateness counted once.
void Simulator::answer(std::string_view reply, Nanos ready_at, std::optional<std::size_t> unplug_after) {
    if (!unplug_after) {
        paced_write(reply, ready_at);
        return;
    }
    paced_write(reply.substr(0, std::min(*unplug_after, reply.size())), ready_at);
    const Nanos deadline = steady_now() + ms_to_ns(500);
    for (int waiting = 1; steady_now() < deadline && !stopping_;) {
        if (::ioctl(slave_fd_, FIONREAD, &waiting) != 0 || waiting == 0)
            break;
        pause_for(200'000);
    }
    hang_up(true);
}

bool Simulator::line_noisy() const {
    std::lock_guard guard(state_mutex_);
    return std::any_of(slaves_.begin(), slaves_.end(),
                       [](const SupplyState& s) { return s.fault == Fault::noise; });
}

// Random bytes at the line's pace, for as long as the noise lasts.
void Simulator::emit_noise() {
    const Nanos now = steady_now();
    if (noise_sent_until_ < now - ms_to_ns(100))
        noise_sent_until_ = now;
    std::string bytes;
    for (; noise_sent_until_ + byte_time() <= now && bytes.size() < 4096; noise_sent_until_ += byte_time()) {
        noise_seed_ = noise_seed_ * 1664525u + 1013904223u;
        bytes += static_cast<char>(noise_seed_ >> 24);
    }
    if (!bytes.empty())
        (void)::write(master_fd_, bytes.data(), bytes.size());  // a full queue drops, as a wire would
}

// A fault turns a good reply into what a broken line or device would produce.
static bool spoil(std::string& reply, Fault fault, Nanos& ready_at, Nanos slow_delay) {
    switch (fault) {
        case Fault::none:
        case Fault::silent_status:
        case Fault::bad_crc:
        case Fault::stuck_output:
            return true;
        case Fault::silent:
        case Fault::eio:
        case Fault::noise:
            return false;
        case Fault::garbage:
            reply = "#?\x7f!x\n";
            return true;
        case Fault::truncated:
            reply.resize(reply.size() / 2);
            return !reply.empty();
        case Fault::slow:
            ready_at += slow_delay;
            return true;
    }
    return true;
}

void Simulator::handle_text(const std::string& request, Nanos arrived_at) {
    if (!line_speed_matches()) {
        std::lock_guard guard(state_mutex_);
        record("garbled (line speed differs)");
        return;
    }
    Fault fault = Fault::none;
    std::optional<std::size_t> unplug_after;
    std::optional<std::string> reply = text_reply(request, fault, unplug_after);
    if (fault == Fault::eio)
        return hang_up(false);
    Nanos ready_at = arrived_at + static_cast<Nanos>(request.size() + 1) * byte_time() + config_.device_delay;
    if (!reply || !spoil(*reply, fault, ready_at, slow_delay_)) {
        if (unplug_after)
            hang_up(true);
        return;
    }
    answer(*reply, ready_at, unplug_after);
}

void Simulator::handle_modbus(const Bytes& request, Nanos arrived_at) {
    std::optional<Bytes> reply;
    Fault fault = Fault::none;
    std::optional<std::size_t> unplug_after;
    {
        std::lock_guard guard(state_mutex_);
        if (!line_speed_matches()) {
            record("garbled (line speed differs)");
            return;
        }
        record(hex(request));
        unplug_after = take_unplug_plan(hex(request));
        const auto slave = std::find_if(slaves_.begin(), slaves_.end(),
                                        [&](const SupplyState& s) { return s.slave == request[0]; });
        if (slave != slaves_.end())
            fault = slave->fault;
        if (fault != Fault::eio && fault != Fault::noise)
            reply = riden_execute(slaves_, request, seconds());
        const int first = (request[2] << 8) | request[3];
        const int count = (request[4] << 8) | request[5];
        const bool output_question =
            request[1] == modbus_read_holding && first <= riden_output && first + count > riden_output;
        if (reply && output_question && fault == Fault::none && slave != slaves_.end())
            note_output_answer(*slave);
    }
    if (fault == Fault::eio)
        return hang_up(false);
    if (reply && fault == Fault::bad_crc && reply->size() >= 2)
        std::swap((*reply)[reply->size() - 1], (*reply)[reply->size() - 2]);
    if (reply && fault == Fault::garbage)
        std::fill(reply->begin() + 2, reply->end() - 2, std::uint8_t{0xA5});
    std::string bytes = reply ? std::string(reply->begin(), reply->end()) : std::string();
    Nanos ready_at = arrived_at + static_cast<Nanos>(request.size()) * byte_time() + config_.device_delay;
    if (!reply ||
        (fault != Fault::garbage && fault != Fault::bad_crc && !spoil(bytes, fault, ready_at, slow_delay_))) {
        if (unplug_after)
            hang_up(true);
        return;
    }
    answer(bytes, ready_at, unplug_after);
}

// Drops or brings up the line as the last disconnect/reconnect command asked; true while it is up.
bool Simulator::follow_connection(const int& line_fd) {
    if (!want_connected_ && line_fd >= 0) {
        close_line();
    } else if (want_connected_ && line_fd < 0) {
        try {
            config_.udp_address.empty() ? open_pseudo_terminal() : open_udp();
        } catch (const std::exception&) {
            pause_for(ms_to_ns(100));
        }
    }
    if (line_fd < 0)
        pause_for(ms_to_ns(idle_wait_ms));
    return line_fd >= 0;
}

// A KORAD supply takes a command at its line feed or, from a sender that puts none,
// after a short quiet gap; the KA3005PS is the one that waits for the line feed.
bool Simulator::command_needs_line_feed() const { return config_.device.model == "KA3005PS"; }

std::optional<std::string> Simulator::take_text_command(std::string& pending, Nanos last_byte_at) const {
    const std::size_t end = pending.find('\n');
    std::string request;
    if (end != std::string::npos) {
        request = pending.substr(0, end);
        pending.erase(0, end + 1);
    } else if (!pending.empty() && !command_needs_line_feed() &&
               steady_now() - last_byte_at >= ms_to_ns(command_gap_ms)) {
        request.swap(pending);
    } else {
        return std::nullopt;
    }
    if (!request.empty() && request.back() == '\r')
        request.pop_back();
    return request;
}

// How long the serving thread may wait for bytes: no longer than the quiet gap that
// ends a command still waiting without its line feed.
int Simulator::text_wait_ms(bool modbus, const std::string& pending, Nanos last_byte_at) const {
    if (modbus || pending.empty() || command_needs_line_feed())
        return idle_wait_ms;
    const Nanos left = last_byte_at + ms_to_ns(command_gap_ms) - steady_now();
    return static_cast<int>(std::clamp<Nanos>(left / 1'000'000 + 1, 1, idle_wait_ms));
}

void Simulator::serve_serial() {
    const bool modbus = config_.device.model.starts_with("RD");
    std::string pending;
    Nanos first_byte_at = 0;
    Nanos last_byte_at = 0;
    char buffer[512];
    while (!stopping_) {
        if (!follow_connection(master_fd_)) {
            pending.clear();
            continue;
        }
        // Noise keeps coming at the line's pace, with no gap a reader could take for the end of a reply.
        const bool noisy = line_noisy();
        if (noisy)
            emit_noise();
        pollfd entry{master_fd_, POLLIN, 0};
        const int wait_ms = noisy ? 1 : text_wait_ms(modbus, pending, last_byte_at);
        if (::poll(&entry, 1, wait_ms) > 0 && (entry.revents & POLLIN)) {
            const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
            if (n > 0) {
                const Nanos now = steady_now();
                if (pending.empty() || now - last_byte_at > stale_partial_frame)
                    first_byte_at = now;
                if (now - last_byte_at > stale_partial_frame)
                    pending.clear();
                pending.append(buffer, static_cast<std::size_t>(n));
                last_byte_at = now;
            }
        } else if (entry.revents & (POLLHUP | POLLERR)) {
            pause_for(ms_to_ns(1));  // nobody has the line open yet
        }
        for (;;) {
            if (modbus) {
                if (pending.size() < 8)
                    break;
                handle_modbus(Bytes(pending.begin(), pending.begin() + 8), first_byte_at);
                pending.erase(0, 8);
            } else {
                std::optional<std::string> request = take_text_command(pending, last_byte_at);
                if (!request)
                    break;
                handle_text(*request, first_byte_at);
            }
            first_byte_at = steady_now();
        }
    }
}

void Simulator::serve_udp() {
    char buffer[512];
    while (!stopping_) {
        if (!follow_connection(udp_fd_))
            continue;
        pollfd entry{udp_fd_, POLLIN, 0};
        if (::poll(&entry, 1, idle_wait_ms) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n =
            ::recvfrom(udp_fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n <= 0)
            continue;
        std::string request(buffer, static_cast<std::size_t>(n));
        while (!request.empty() && (request.back() == '\n' || request.back() == '\r'))
            request.pop_back();
        Fault fault = Fault::none;
        std::optional<std::size_t> unplug_after;  // a LAN cable is not pulled here
        std::optional<std::string> reply = text_reply(request, fault, unplug_after);
        Nanos ready_at = steady_now() + config_.device_delay;
        if (!reply || !spoil(*reply, fault, ready_at, slow_delay_))
            continue;
        if (stray_fd_ >= 0) {
            const std::string stray = "99.999\n";
            ::sendto(stray_fd_, stray.data(), stray.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                     from_size);
            pause_for(ms_to_ns(5));
        }
        pause_for(ready_at - steady_now());
        ::sendto(udp_fd_, reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 from_size);
    }
}

std::string Simulator::command(std::string_view line) {
    std::istringstream stream{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    if (words.empty())
        return "ERR empty command";
    std::string info;
    const std::string result = apply(words, info);
    return result.empty() ? "OK " + std::string(line) + info : "ERR " + result;
}

// Returns an empty text on success, otherwise what was wrong.
std::string Simulator::apply(std::vector<std::string> words, std::string& info) {
    if (words[0] == "disconnect" || words[0] == "reconnect") {
        want_connected_ = words[0] == "reconnect";
        const Nanos deadline = steady_now() + ms_to_ns(2000);
        while (endpoint().empty() == want_connected_ && steady_now() < deadline)
            pause_for(ms_to_ns(5));
        std::lock_guard guard(state_mutex_);
        record(words[0]);
        info = " " + endpoint();
        return endpoint().empty() == want_connected_ ? "line did not change" : "";
    }
    std::lock_guard guard(state_mutex_);
    if (words[0] == "unplug-at") {
        std::optional<double> bytes = words.size() == 3 ? number(words[2]) : 0.0;
        if (words.size() < 2 || words.size() > 3 || !bytes || *bytes < 0)
            return "usage: unplug-at REQUEST [REPLY_BYTES] | unplug-at off";
        if (words[1] == "off")
            unplug_plan_.reset();
        else
            unplug_plan_ = UnplugPlan{words[1], static_cast<std::size_t>(*bytes)};
        return "";
    }
    std::vector<SupplyState*> targets;
    if (words[0] == "slave") {
        if (words.size() < 3)
            return "usage: slave N COMMAND";
        for (SupplyState& s : slaves_)
            if (std::to_string(s.slave) == words[1])
                targets.push_back(&s);
        if (targets.empty())
            return "no slave " + words[1];
        words.erase(words.begin(), words.begin() + 2);
    } else {
        for (SupplyState& s : slaves_)
            targets.push_back(&s);
    }
    const std::string& verb = words[0];
    const std::string argument = words.size() > 1 ? words[1] : "";
    if (verb == "output" || verb == "front-panel") {
        if (argument != "on" && argument != "off" && argument != "toggle")
            return "usage: " + verb + " on|off|toggle";
        for (SupplyState* s : targets) {
            s->output_on = argument == "toggle" ? !s->output_on : argument == "on";
            s->output_register.reset();
            record(std::string(verb == "front-panel" ? "panel" : "control") + " slave " +
                   std::to_string(s->slave) + " output " + (s->output_on ? "on" : "off"));
        }
        return "";
    }
    if (verb == "fault") {
        const std::optional<Fault> fault = fault_from_name(argument);
        if (!fault)
            return "faults: none silent silent-status garbage truncated slow badcrc stuck-output eio noise";
        if (words.size() > 2) {
            const std::optional<double> ms = number(words[2]);
            if (!ms || *ms < 0)
                return "slow delay must be milliseconds";
            slow_delay_ = ms_to_ns(static_cast<std::int64_t>(*ms));
        }
        for (SupplyState* s : targets)
            s->fault = *fault;
        return "";
    }
    if (const std::optional<std::string> panel = panel_sim_command(targets, words))
        return *panel;
    if (verb == "drift") {
        for (SupplyState* s : targets)
            s->drifting = argument == "on";
        return argument == "on" || argument == "off" ? "" : "usage: drift on|off";
    }
    if (verb == "get") {
        for (const SupplyState* s : targets) {
            const Measurement m = measure(*s, seconds());
            char text[256];
            std::snprintf(text, sizeof text, " | slave=%d output=%s setv=%.3f seti=%.3f v=%.3f i=%.3f",
                          s->slave, s->output_on ? "on" : "off", s->set_voltage, s->set_current, m.voltage,
                          m.current);
            info += text + panel_report(*s);
        }
        return "";
    }
    if (verb != "set" || words.size() != 3)
        return "unknown command";
    const std::string& field = words[1];
    const std::string& text = words[2];
    if (field == "netip" || field == "netport") {
        for (SupplyState* s : targets)
            (field == "netip" ? s->network_ip : s->network_port) = text;
        return "";
    }
    if ((field == "vread" || field == "iread") && text == "off") {
        for (SupplyState* s : targets)
            (field == "vread" ? s->reported_set_voltage : s->reported_set_current).reset();
        return "";
    }
    const std::optional<double> value = number(text);
    if (!value)
        return "not a number: " + text;
    for (SupplyState* s : targets) {
        if (field == "v")
            s->set_voltage = *value;
        else if (field == "i")
            s->set_current = *value;
        else if (field == "load")
            s->load_ohms = *value;
        else if (field == "vin")
            s->input_voltage = *value;
        else if (field == "range")
            s->current_range = static_cast<int>(*value);
        else if (field == "outreg")
            s->output_register = static_cast<int>(*value);
        else if (field == "vread")
            s->reported_set_voltage = *value;
        else if (field == "iread")
            s->reported_set_current = *value;
        else
            return "fields: v i load vin range outreg vread iread netip netport";
    }
    return "";
}

}  // namespace tensimo::sim
