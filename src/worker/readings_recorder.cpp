#include "worker/readings_recorder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <obs.h>

#include "platform/clock.hpp"
#include "platform/thread_name.hpp"

namespace tensimo {

void ReadingsRecorder::start(const std::string& path, Nanos started_at) {
    std::lock_guard lifecycle(lifecycle_);
    end_writer();
    std::lock_guard lock(mutex_);
    path_ = path;
    active_ = true;
    closing_ = false;
    paused_ = false;
    started_at_ = started_at;
    paused_total_ = 0;
    running_since_ = started_at;
    last_sample_ = 0;
    dropped_ = 0;
    queue_.clear();
    writer_ = std::thread([this, path] {
        name_current_thread(readings_thread_name);
        write_file(path);
    });
}

void ReadingsRecorder::stop() {
    std::lock_guard lifecycle(lifecycle_);
    end_writer();
}

void ReadingsRecorder::end_writer() {
    {
        std::lock_guard lock(mutex_);
        if (!active_)
            return;
        closing_ = true;
    }
    queued_.notify_all();
    if (writer_.joinable())
        writer_.join();
    std::lock_guard lock(mutex_);
    active_ = false;
}

void ReadingsRecorder::pause(Nanos at) {
    std::lock_guard lock(mutex_);
    if (!active_ || paused_)
        return;
    paused_ = true;
    paused_at_ = at;
}

void ReadingsRecorder::resume(Nanos at) {
    std::lock_guard lock(mutex_);
    if (!active_ || !paused_)
        return;
    paused_ = false;
    paused_total_ += at - paused_at_;
    running_since_ = at;
}

bool ReadingsRecorder::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void ReadingsRecorder::offer(const Reading& reading, const std::string& status) {
    if (!reading.valid)
        return;
    const Nanos now = steady_now();
    const std::int64_t wall_now = wall_clock_ms();
    std::unique_lock lock(mutex_);
    if (!active_ || closing_ || paused_ || reading.sampled_at < running_since_ ||
        reading.sampled_at <= last_sample_)
        return;
    last_sample_ = reading.sampled_at;
    if (queue_.size() >= capacity_) {
        if (dropped_++ == 0)
            blog(LOG_WARNING, "[tensimo] Readings file %s cannot keep up with the readings; dropping some",
                 path_.c_str());
        return;
    }
    queue_.push_back({reading.sampled_at - started_at_ - paused_total_,
                      wall_now - (now - reading.sampled_at) / 1'000'000, reading.voltage, reading.current,
                      reading.set_voltage, reading.set_current, reading.output_known, reading.output_on,
                      is_fresh(reading, now), status, reading.panel});
    lock.unlock();
    queued_.notify_all();
}

void ReadingsRecorder::write_file(std::string path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        blog(LOG_ERROR, "[tensimo] Cannot create readings file %s: %s", path.c_str(), std::strerror(errno));
    bool failed_write = false;
    auto write = [&](const std::string& text) {
        if (file && !failed_write && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            failed_write = true;
            blog(LOG_ERROR, "[tensimo] Cannot write readings file %s: %s", path.c_str(),
                 std::strerror(errno));
        }
    };
    write(csv_header());
    std::deque<ReadingRow> batch;
    for (;;) {
        bool closing = false;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            batch.swap(queue_);
            closing = closing_;
        }
        if (!batch.empty() && write_probe)
            write_probe();
        for (const ReadingRow& row : batch)
            write(csv_row(row));
        batch.clear();
        if (closing)
            break;
        if (file)
            std::fflush(file);
    }
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        dropped = dropped_;
    }
    if (dropped > 0)
        write(csv_dropped_row(dropped));
    if (file && std::fclose(file) != 0 && !failed_write)
        blog(LOG_ERROR, "[tensimo] Cannot write readings file %s: %s", path.c_str(), std::strerror(errno));
}

}  // namespace tensimo
