/*
 * Registers the source type with the host and runs the module's start and stop. The host's
 * callbacks turn the pointer made by create back into a Source and forward to it. Loading brings
 * up translations, sockets and drawing before the type is registered, and unloading ends the
 * sources before it releases drawing and sockets in reverse order.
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

namespace tensimo {
namespace {

const char* get_name(void*) { return source_type_name; }

void* create(obs_data_t* settings, obs_source_t* source) {
    try {
        return new Source(settings, source);
    } catch (...) {
        // An exception must not cross into the host's C code; null reports the failure instead.
        return nullptr;
    }
}

void destroy(void* data) {
    if (!data)
        return;
    auto* source = static_cast<Source*>(data);
    source->destroy();
    delete source;
}

void update(void* data, obs_data_t* settings) { static_cast<Source*>(data)->update(settings); }
void save(void* data, obs_data_t* settings) { static_cast<Source*>(data)->save(settings); }
void show(void* data) { static_cast<Source*>(data)->show(); }
void hide(void* data) { static_cast<Source*>(data)->hide(); }

void register_source_type() {
    obs_source_info info{};
    info.id = source_type_id;
    info.type = OBS_SOURCE_TYPE_INPUT;
    // Asynchronous video is handed to the host as frames, so no render callback is set below.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.get_name = get_name;
    info.create = create;
    info.destroy = destroy;
    info.get_defaults = get_defaults;
    info.get_properties = get_properties;
    info.update = update;
    info.save = save;
    info.show = show;
    info.hide = hide;
    obs_register_source(&info);
}

}  // namespace

bool module_load() {
    const char* locale = obs_get_locale();
    load_translations(locale && *locale ? locale : "en");
    if (!start_sockets())
        return false;
    if (!start_drawing_library()) {
        // The sockets are already up, so a load that fails here has to give them back.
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
        // Waiting gives up the mutex, so a leaving source can still take it to lower the count.
        // The lock is held again for the loop, which keeps live_sources unchanged while each
        // source shuts down.
        r.sources_left.wait(lock, [&] { return r.sources_leaving == 0; });
        for (Source* source : r.live_sources)
            source->shutdown();
    }
    stop_drawing_library();
    stop_sockets();
}

}  // namespace tensimo
