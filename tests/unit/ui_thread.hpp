#pragma once

// A host's UI thread as far as the module sees it, for the test hosts (Linux and
// Windows), which hand it to libobs as the UI task handler as OBS's frontend does.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <obs.h>

namespace tensimo::test {

// Tasks queued for it run one after another on a thread of its own; a caller
// that waits is answered once its task ran.
class UiThread {
public:
    void start() {
        thread_ = std::thread([this] { serve(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void queue(obs_task_t task, void* param, bool wait) {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = ++queued_;
        tasks_.push_back({task, param});
        changed_.notify_all();
        if (wait)
            changed_.wait(lock, [&] { return done_ >= ticket; });
    }

    std::uint64_t done() {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            const auto [task, param] = tasks_.front();
            tasks_.pop_front();
            lock.unlock();
            task(param);
            lock.lock();
            ++done_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<obs_task_t, void*>> tasks_;
    std::uint64_t queued_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tensimo::test
