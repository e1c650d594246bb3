/*
 * Turns offered readings into rows on the caller's thread and writes them to a file on a writer
 * thread. The queue, the flags and the pause times are shared under mutex_; lifecycle_ is always
 * taken before it and keeps start and stop apart. The writer swaps the whole queue out under the
 * lock and does its file work without it. Ending sets closing_, wakes the writer and joins it, so
 * queued rows are handled before the recorder goes idle.
 */
#include "worker/readings_recorder.hpp"

#include <obs.h>

#include "i18n/translate.hpp"
#include "platform/clock.hpp"
#include "platform/new_file.hpp"
#include "platform/thread_name.hpp"
#include "types/messages.hpp"

namespace tensimo {

void ReadingsRecorder::start(const std::string& path, Nanos started_at, const std::string& language) {
    std::lock_guard lifecycle(lifecycle_);
    // Must come before mutex_ is taken: it locks that mutex itself, and the writer it joins needs
    // it too.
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
    try {
        if (thread_probe)
            thread_probe();
        // The writer gets its own copies of path and language, so it reads them without the lock.
        writer_ = std::thread([this, path, language] {
            name_current_thread(readings_thread_name);
            write_file(path, language);
        });
    } catch (...) {
        // No writer, no file: the recorder stays idle and offers go nowhere.
        active_ = false;
        throw;
    }
}

void ReadingsRecorder::stop() {
    std::lock_guard lifecycle(lifecycle_);
    end_writer();
}

// The caller holds lifecycle_. An idle recorder returns at once, which makes a repeated stop
// harmless.
void ReadingsRecorder::end_writer() {
    {
        std::lock_guard lock(mutex_);
        if (!active_)
            return;
        closing_ = true;
    }
    queued_.notify_all();
    // Joined without mutex_, which the writer still needs for its last batch and the dropped
    // count.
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

// Started at 0 s, paused at 10 s and resumed at 15 s, the total is 5 s, so a sample taken at 20 s
// gets recording time 15 s.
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
    // The running_since_ test turns away a reading sampled before the start or during a pause but
    // offered later; the last_sample_ test turns away repeats.
    if (!active_ || closing_ || paused_ || reading.sampled_at < running_since_ ||
        reading.sampled_at <= last_sample_)
        return;
    // Set before the capacity check, so a dropped reading that is offered again is not counted
    // twice.
    last_sample_ = reading.sampled_at;
    if (queue_.size() >= capacity_) {
        // Only the first drop of a recording is logged; later ones are just counted.
        if (dropped_++ == 0)
            blog(LOG_WARNING, "[tensimo] %s %s%s", translate(language_, messages::readings_file).c_str(),
                 path_.c_str(), translate(language_, messages::readings_file_behind).c_str());
        return;
    }
    // Filled by position, so the order must match the fields of ReadingRow. The wall time is moved
    // back by the reading's age: a sample 200,000,000 ns old is stamped 200 ms before now.
    queue_.push_back({reading.sampled_at - started_at_ - paused_total_,
                      wall_now - (now - reading.sampled_at) / 1'000'000, reading.voltage, reading.current,
                      reading.set_voltage, reading.set_current, reading.output_known, reading.output_on,
                      is_fresh(reading, now), status});
    lock.unlock();
    queued_.notify_all();
}

namespace {

// So many files of one name beside one video mean something else is wrong.
constexpr int most_numbered_names = 999;

// Creates the file under `path` or, while that name is taken, the next numbered
// one; `path` ends as the name tried last.
NewFile create_readings_file(std::string& path, const std::string& language) {
    const std::string first = path;
    NewFile file = create_new_file(path);
    // Numbers are put on the first name, so a taken "a.csv" leads to "a-2.csv", then "a-3.csv".
    for (int n = 2; file.taken && n <= most_numbered_names; ++n) {
        path = numbered_readings_path(first, n);
        file = create_new_file(path);
    }
    if (file.handle != -1 && path != first)
        blog(LOG_INFO, "[tensimo] %s %s%s%s", translate(language, messages::readings_file).c_str(),
             first.c_str(), translate(language, messages::readings_file_taken).c_str(), path.c_str());
    return file;
}

}  // namespace

void ReadingsRecorder::write_file(std::string path, std::string language) {
    std::string error;
    // A failure in the source's language with the path and the system's reason.
    auto log_failure = [&](const char* message) {
        blog(LOG_ERROR, "[tensimo] %s %s: %s", translate(language, message).c_str(), path.c_str(),
             error.c_str());
    };
    NewFile file = create_readings_file(path, language);
    if (file.handle == -1) {
        error = file.error;
        log_failure(messages::readings_file_not_created);
    }
    bool failed_write = false;
    // Does nothing without a file or after a failed write, so a failure is logged once while the
    // loop goes on emptying the queue.
    auto write = [&](const std::string& text) {
        if (file.handle != -1 && !failed_write && !write_new_file(file, text, error)) {
            failed_write = true;
            log_failure(messages::readings_file_not_written);
        }
    };
    write(csv_header());
    std::deque<ReadingRow> batch;
    std::string text;
    for (;;) {
        bool closing = false;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            batch.swap(queue_);
            // Read under the same lock as the swap: offers are refused once closing_ is set, so
            // this batch is the last.
            closing = closing_;
        }
        if (!batch.empty() && write_probe)
            write_probe();
        // One write a batch, straight to the file: what is written is on disk
        // for a crash of the host to leave behind.
        text.clear();
        for (const ReadingRow& row : batch)
            text += csv_row(row);
        batch.clear();
        if (!text.empty())
            write(text);
        if (closing)
            break;
    }
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        dropped = dropped_;
    }
    if (dropped > 0)
        write(csv_dropped_row(dropped, language));
    if (!close_new_file(file, error) && !failed_write)
        log_failure(messages::readings_file_not_written);
}

}  // namespace tensimo
