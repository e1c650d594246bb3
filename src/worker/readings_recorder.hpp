#pragma once

// A source's readings file during one recording. The worker offers each reading it
// publishes; a reading becomes a row once (by its sample time), and only when it was
// sampled while the recording ran (after the start or the last resume). Rows go into
// a bounded queue that a writer thread of the recording empties into the file, so
// the worker never waits for the disk: it holds the lock only to push a row, and a
// full queue drops the row and counts it. The writer flushes every batch it writes,
// so a row reaches the file within one batch of being queued; on stop it writes
// what is left, a last row with the number of dropped readings if any, and closes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "types/reading.hpp"
#include "worker/readings_csv.hpp"

namespace tensimo {

// What a readings file's writer thread is called in process viewers.
inline constexpr const char* readings_thread_name = "tensimo-csv";

class ReadingsRecorder {
public:
    static constexpr std::size_t default_capacity = 4096;

    explicit ReadingsRecorder(std::size_t capacity = default_capacity) : capacity_(capacity) {}
    ~ReadingsRecorder() { stop(); }
    ReadingsRecorder(const ReadingsRecorder&) = delete;
    ReadingsRecorder& operator=(const ReadingsRecorder&) = delete;

    // Starts a file for a recording that started at `started_at` (steady clock),
    // ending any earlier one. The file is created by the writer thread; a failure
    // is logged with the path and the reason, and the readings are then let go.
    // What the file says of itself is in `language`, as its status column is.
    // Throws when the writer thread cannot be started, leaving the recorder idle.
    void start(const std::string& path, Nanos started_at, const std::string& language);
    // Writes what is queued, closes the file and ends the writer. Safe to repeat.
    void stop();
    void pause(Nanos at);
    void resume(Nanos at);
    bool active() const;

    // Queues a row for a reading not offered before; never waits for the disk.
    void offer(const Reading& reading, const std::string& status);

    // Runs on the writer thread before each batch it writes, when set, so tests can
    // stand in for a slow disk.
    static inline void (*write_probe)() = nullptr;
    // Runs where the writer thread is started, when set, so tests can make that fail.
    static inline void (*thread_probe)() = nullptr;

private:
    void end_writer();
    void write_file(std::string path, std::string language);

    const std::size_t capacity_;
    // Held through start and stop, so only one of them ever joins the writer.
    std::mutex lifecycle_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<ReadingRow> queue_;
    std::thread writer_;
    std::string path_;
    std::string language_;
    bool active_ = false;
    bool closing_ = false;
    bool paused_ = false;
    Nanos started_at_ = 0;
    Nanos paused_at_ = 0;
    Nanos paused_total_ = 0;
    Nanos running_since_ = 0;
    Nanos last_sample_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace tensimo
