/*
 * Hands a settings edit to the UI thread in a heap-allocated task that holds a weak reference, so
 * a waiting edit does not keep its source alive.
 */
#include "worker/host_settings_task.hpp"

#include <memory>

#include "worker/host_entry.hpp"

namespace tensimo {
namespace {

struct SettingsTask {
    obs_weak_source_t* source;
    std::function<void(obs_source_t*, obs_data_t*)> edit;
};

void run_settings_task(void* param) {
    // Owns the task from here on, so the early return frees it too.
    const std::unique_ptr<SettingsTask> task(static_cast<SettingsTask*>(param));
    obs_source_t* source = obs_weak_source_get_source(task->source);
    obs_weak_source_release(task->source);
    if (!source)
        return;
    obs_data_t* settings = obs_source_get_settings(source);
    host_entry("settings edit", [&] { task->edit(source, settings); });
    obs_data_release(settings);
    obs_source_release(source);
}

}  // namespace

void edit_settings_on_ui_thread(obs_source_t* source, std::function<void(obs_source_t*, obs_data_t*)> edit) {
    auto* task = new SettingsTask{obs_source_get_weak_source(source), std::move(edit)};
    // With false the call does not wait for the edit.
    obs_queue_task(OBS_TASK_UI, run_settings_task, task, false);
}

}  // namespace tensimo
