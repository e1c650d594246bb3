#include "worker/readings_recorder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <obs.h>

#include "i18n/translate.hpp"
#include "platform/clock.hpp"
#include "platform/thread_name.hpp"
#include "types/messages.hpp"

namespace tensimo {

void ReadingsRecorder::start(const std::string& path, Nanos started_at, const std::string& language) {
    std::lock_guard lifecycle(lifecycle_);
    end_writer();
    std::lock_guard lock(mutex_);
    path_ = path;
    language_ = language;
    active_ = true;
    closing_ = false;
    paused_ = false;
    started_at_ = started_at;
    paused_total_ = 0;
    running_since_ = started_at;
    last_sample_ = 0;
    dropped_ = 0;
    queue_.clear();
    writer_ = std::thread([this, path, language] {
        name_current_thread(readings_thread_name);
        write_file(path, language);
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
            blog(LOG_WARNING, "[tensimo] %s %s%s", translate(language_, messages::readings_file).c_str(),
                 path_.c_str(), translate(language_, messages::readings_file_behind).c_str());
        return;
    }
    queue_.push_back({reading.sampled_at - started_at_ - paused_total_,
                      wall_now - (now - reading.sampled_at) / 1'000'000, reading.voltage, reading.current,
                      reading.set_voltage, reading.set_current, reading.output_known, reading.output_on,
                      is_fresh(reading, now), status});
    lock.unlock();
    queued_.notify_all();
}

void ReadingsRecorder::write_file(std::string path, std::string language) {
    // A failure in the source's language with the path and the system's reason.
    auto log_failure = [&](const char* message) {
        const int error = errno;
        blog(LOG_ERROR, "[tensimo] %s %s: %s", translate(language, message).c_str(), path.c_str(),
             std::strerror(error));
    };
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        log_failure(messages::readings_file_not_created);
    bool failed_write = false;
    auto write = [&](const std::string& text) {
        if (file && !failed_write && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            failed_write = true;
            log_failure(messages::readings_file_not_written);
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
        write(csv_dropped_row(dropped, language));
    if (file && std::fclose(file) != 0 && !failed_write)
        log_failure(messages::readings_file_not_written);
}

}  // namespace tensimo
