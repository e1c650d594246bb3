/*
 * Connects the host's source callbacks to Source objects and brings the module's shared services
 * up and down. Each instance is the Source that create returns; the host hands it back as the data
 * pointer, which the other callbacks cast again. Calls into a Source go through the host_entry
 * wrappers. Loading starts sockets, then drawing, before a source type exists that could need
 * them; unloading releases them after the sources have shut down.
 */
#include "module/module.hpp"

#include <new>

#include <obs-module.h>

#include "i18n/translate.hpp"
#include "module/frontend_events.hpp"
#include "platform/drawing_library.hpp"
#include "platform/sockets.hpp"
#include "properties/property_sheet.hpp"
#include "source/registry.hpp"
#include "source/settings_reader.hpp"
#include "source/source.hpp"
#include "worker/host_entry.hpp"

namespace tensimo {
namespace {

const char* get_name(void*) { return source_type_name; }

// The host gets no source when its creation fails, and shows that in its list.
void* create(obs_data_t* settings, obs_source_t* source) {
    return host_entry_or<void*>("create", nullptr, [&] { return new Source(settings, source); });
}

void destroy(void* data) {
    if (!data)
        return;
    auto* source = static_cast<Source*>(data);
    host_entry("destroy", [&] { source->destroy(); });
    delete source;
}

void defaults(obs_data_t* settings) {
    host_entry("defaults", [&] { get_defaults(settings); });
}

obs_properties_t* properties(void* data) {
    obs_properties_t* sheet =
        host_entry_or<obs_properties_t*>("properties", nullptr, [&] { return get_properties(data); });
    // A null sheet, the fallback above included, becomes an empty one.
    return sheet ? sheet : obs_properties_create();
}

void update(void* data, obs_data_t* settings) {
    host_entry("update", [&] { static_cast<Source*>(data)->update(settings); });
}
void save(void* data, obs_data_t* settings) {
    host_entry("save", [&] { static_cast<Source*>(data)->save(settings); });
}
void show(void* data) {
    host_entry("show", [&] { static_cast<Source*>(data)->show(); });
}
void hide(void* data) {
    host_entry("hide", [&] { static_cast<Source*>(data)->hide(); });
}

}  // namespace

// Callbacks left unset stay null through the value initialisation. An async video source pushes
// its frames to libobs, so no render callback is set.
obs_source_info source_type_info() {
    obs_source_info info{};
    info.id = source_type_id;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.get_name = get_name;
    info.create = create;
    info.destroy = destroy;
    info.get_defaults = defaults;
    info.get_properties = properties;
    info.update = update;
    info.save = save;
    info.show = show;
    info.hide = hide;
    return info;
}

namespace {

void register_source_type() {
    const obs_source_info info = source_type_info();
    obs_register_source(&info);
}

}  // namespace

bool module_load() {
    const char* locale = obs_get_locale();
    // A null or empty locale falls back to "en".
    load_translations(locale && *locale ? locale : "en");
    if (!start_sockets())
        return false;
    if (!start_drawing_library()) {
        // A failed load undoes what it had started, with no source type registered yet.
        stop_sockets();
        return false;
    }
    register_source_type();
    watch_frontend();
    blog(LOG_INFO, "[tensimo] Native plugin %s loaded", TENSIMO_VERSION);
    return true;
}

void module_unload() {
    stop_watching_frontend();
    ModuleRegistry& r = registry();
    {
        std::unique_lock lock(r.live_sources_mutex);
        // Waiting releases the mutex, so departing sources can still update the count; the lock is
        // then held again while the remaining ones shut down.
        r.sources_left.wait(lock, [&] { return r.sources_leaving == 0; });
        for (Source* source : r.live_sources)
            source->shutdown();
    }
    stop_drawing_library();
    stop_sockets();
}

}  // namespace tensimo
