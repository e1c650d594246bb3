/*
 * Brings up libobs with video, audio, a UI task thread and hotkey routing, loads the module, and
 * gives the journeys calls to make sources and watch them. The scene made at start is shared:
 * sources are added to it, found on it by name and taken off it again, so start_host must succeed
 * before any of those calls. Pixels reach a test by two ways, a copy of one source's current frame
 * on request and a copy of the canvas that a video callback stores under a mutex. Log lines,
 * hotkeys, threads and allocations are read from the same running process.
 */
#include "host.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <util/bmem.h>

#include "captured_log.hpp"
#include "ui_thread.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

test::CapturedLog host_log("[libobs] ");

void capture_log(int level, const char* format, va_list args, void*) { host_log.add(level, format, args); }

std::mutex canvas_mutex;
Frame latest_canvas;

// Rows are copied one by one because linesize may be larger than the 640 * 4 = 2560 bytes of
// pixels in a row. The copy is built before the lock is taken, so canvas_frame never waits for
// more than a move.
void take_canvas(void*, video_data* frame) {
    Frame copy;
    copy.width = canvas_width;
    copy.height = canvas_height;
    copy.bgra.resize(static_cast<std::size_t>(canvas_width) * canvas_height * 4);
    for (std::uint32_t row = 0; row < canvas_height; ++row)
        std::memcpy(copy.bgra.data() + static_cast<std::size_t>(row) * canvas_width * 4,
                    frame->data[0] + static_cast<std::size_t>(row) * frame->linesize[0], canvas_width * 4);
    std::lock_guard lock(canvas_mutex);
    latest_canvas = std::move(copy);
}

// As OBS does: a hotkey a panel triggers is routed back to the host's own thread,
// where it fires; this host fires it on the hotkey thread.
void route_hotkey(void*, obs_hotkey_id id, bool pressed) { obs_hotkey_trigger_routed_callback(id, pressed); }

// As OBS's frontend does: tasks for the UI run on a thread of the host's own.
test::UiThread ui_tasks;

void queue_ui_task(obs_task_t task, void* param, bool wait) { ui_tasks.queue(task, param, wait); }

obs_scene_t* scene = nullptr;

// The journeys read a source's current frame, which the host's video tick
// holds only until the next tick. Each source carries an async video filter
// that passes its frames on unchanged, as a user's video delay filter would:
// with one, a source hands over a frame for every reading, not only for new
// pixels, so a current frame is there to read whenever readings come.
constexpr const char* frame_filter_id = "journey_frames";

// The filter keeps no state: create hands back the source itself just to have a non-null data
// pointer, and destroy has nothing to free.
void register_frame_filter() {
    obs_source_info info{};
    info.id = frame_filter_id;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info.get_name = [](void*) { return "journey frames"; };
    info.create = [](obs_data_t*, obs_source_t* self) -> void* { return self; };
    info.destroy = [](void*) {};
    info.filter_video = [](void*, obs_source_frame* frame) { return frame; };
    obs_register_source(&info);
}

bool fail(const char* what) {
    std::fprintf(stderr, "host: %s\n", what);
    return false;
}

}  // namespace

bool start_host() {
    // Set before obs_startup so that the lines of the startup itself are captured too.
    base_set_log_handler(capture_log, nullptr);
    if (!obs_startup("en-US", nullptr, nullptr))
        return fail("obs_startup failed");
    obs_video_info video{};
    video.graphics_module = "libobs-opengl.dll";
    video.fps_num = 30;
    video.fps_den = 1;
    video.base_width = video.output_width = canvas_width;
    video.base_height = video.output_height = canvas_height;
    // take_canvas copies plane 0 as four bytes per pixel, so the output has to stay BGRA; a planar
    // format would break its row arithmetic.
    video.output_format = VIDEO_FORMAT_BGRA;
    video.adapter = 0;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_SRGB;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_BILINEAR;
    if (obs_reset_video(&video) != OBS_VIDEO_SUCCESS)
        return fail("obs_reset_video with the OpenGL renderer failed");
    obs_audio_info audio{};
    audio.samples_per_sec = 48000;
    audio.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&audio))
        return fail("obs_reset_audio failed");
    ui_tasks.start();
    obs_set_ui_task_handler(queue_ui_task);
    // With rerouting on, libobs passes a key press to the routing function instead of calling the
    // hotkey, so one of these two calls without the other is not enough.
    obs_hotkey_enable_callback_rerouting(true);
    obs_hotkey_set_callback_routing_func(route_hotkey, nullptr);

    obs_module_t* module = nullptr;
    if (obs_open_module(&module, "../../obs-plugins/64bit/tensimo.dll", "../../data/obs-plugins/tensimo") !=
        MODULE_SUCCESS)
        return fail("obs_open_module failed for tensimo.dll");
    if (!obs_init_module(module))
        return fail("obs_init_module failed for tensimo.dll");
    obs_post_load_modules();
    register_frame_filter();

    scene = obs_scene_create("journeys");
    obs_set_output_source(0, obs_scene_get_source(scene));
    obs_add_raw_video_callback(nullptr, take_canvas, nullptr);
    return true;
}

// Drawing ends first, then the scene's reference goes, then libobs shuts down. The UI thread stops
// only after obs_shutdown, so a task queued during the shutdown still has a thread to run on. The
// count is read last, when 0 means that everything was given back.
long stop_host() {
    obs_remove_raw_video_callback(take_canvas, nullptr);
    obs_set_output_source(0, nullptr);
    obs_scene_release(scene);
    scene = nullptr;
    obs_shutdown();
    ui_tasks.stop();
    return bnum_allocs();
}

std::string host_version() { return std::string("OBS ") + obs_get_version_string() + " (libobs under Wine)"; }

std::vector<std::string> log_lines() { return host_log.lines(); }

bool logged(const std::string& text) { return host_log.count(text) > 0; }

int logged_count(const std::string& text) { return host_log.count(text); }

// The settings and the filter are released here because the source holds its own references to
// them; the scene likewise takes its own on the source. The reference returned belongs to the
// caller, who ends it with remove_source.
obs_source_t* create_source(const std::string& name, const std::string& settings_json) {
    obs_data_t* settings = obs_data_create_from_json(settings_json.c_str());
    obs_source_t* source = obs_source_create(source_kind, name.c_str(), settings, nullptr);
    obs_data_release(settings);
    if (!source)
        return nullptr;
    obs_source_t* filter = obs_source_create_private(frame_filter_id, "journey frames", nullptr);
    obs_source_filter_add(source, filter);
    obs_source_release(filter);
    obs_scene_add(scene, source);
    return source;
}

void set_visible(obs_source_t* source, bool visible) {
    if (obs_sceneitem_t* item = obs_scene_find_source(scene, obs_source_get_name(source)))
        obs_sceneitem_set_visible(item, visible);
}

// Null is accepted, so a fixture that skipped before making its source can still call this in its
// teardown. The pointer must not be used afterwards.
void remove_source(obs_source_t* source) {
    if (!source)
        return;
    if (obs_sceneitem_t* item = obs_scene_find_source(scene, obs_source_get_name(source)))
        obs_sceneitem_remove(item);
    obs_source_remove(source);
    obs_source_release(source);
}

// Each frame obtained is released again, also when its format is not BGRA and the result stays
// empty. Row padding is dropped, so comparing two results compares pixels alone.
Frame source_frame(obs_source_t* source) {
    Frame copy;
    obs_source_frame* frame = obs_source_get_frame(source);
    if (!frame)
        return copy;
    if (frame->format == VIDEO_FORMAT_BGRA) {
        copy.width = frame->width;
        copy.height = frame->height;
        copy.bgra.resize(static_cast<std::size_t>(frame->width) * frame->height * 4);
        for (std::uint32_t row = 0; row < frame->height; ++row)
            std::memcpy(copy.bgra.data() + static_cast<std::size_t>(row) * frame->width * 4,
                        frame->data[0] + static_cast<std::size_t>(row) * frame->linesize[0],
                        frame->width * 4);
    }
    obs_source_release_frame(source, frame);
    return copy;
}

Frame canvas_frame() {
    std::lock_guard lock(canvas_mutex);
    return latest_canvas;
}

// On a timeout the last reading is returned, which may be empty or equal to the given frame, so
// callers check for both. An empty Frame as the second argument accepts the first frame that has
// pixels.
Frame next_different_frame(obs_source_t* source, const Frame& than) {
    Frame now;
    test::wait_until([&] {
        now = source_frame(source);
        return !now.empty() && now.bgra != than.bgra;
    });
    return now;
}

// Without the environment variable nothing is written. A 640 by 360 frame gives 8 bytes of size
// and 921600 of pixels.
void keep_frame(const Frame& frame, const std::string& name) {
    const char* folder = std::getenv("TENSIMO_HOST_FRAMES");
    if (!folder || frame.empty())
        return;
    std::ofstream file(std::string(folder) + "\\" + name + ".bgra", std::ios::binary);
    const std::uint32_t size[2] = {frame.width, frame.height};
    file.write(reinterpret_cast<const char*>(size), sizeof size);
    file.write(reinterpret_cast<const char*>(frame.bgra.data()),
               static_cast<std::streamsize>(frame.bgra.size()));
}

namespace {
struct HotkeySearch {
    obs_source_t* source;
    const std::string* name;
    obs_hotkey_id found = OBS_INVALID_HOTKEY_ID;
};

// Returning true continues the enumeration and false ends it. Sources of one type register the
// same hotkey names, so the registerer decides; its type is checked first, because only a source's
// registerer is a weak source reference.
bool find_hotkey(void* data, obs_hotkey_id id, obs_hotkey_t* key) {
    auto* search = static_cast<HotkeySearch*>(data);
    if (obs_hotkey_get_registerer_type(key) != OBS_HOTKEY_REGISTERER_SOURCE ||
        *search->name != obs_hotkey_get_name(key))
        return true;
    auto* weak = static_cast<obs_weak_source_t*>(obs_hotkey_get_registerer(key));
    if (!obs_weak_source_references_source(weak, search->source))
        return true;
    search->found = id;
    return false;
}
}  // namespace

obs_hotkey_id source_hotkey(obs_source_t* source, const std::string& name) {
    HotkeySearch search{source, &name};
    obs_enum_hotkeys(find_hotkey, &search);
    return search.found;
}

void press_hotkey(obs_hotkey_id id) { obs_hotkey_trigger_routed_callback(id, true); }

std::size_t thread_count() {
    // The snapshot holds the threads of the whole system whatever process id is given, hence the
    // owner check below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

long allocations() { return bnum_allocs(); }

}  // namespace tensimo::host
