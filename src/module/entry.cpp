// The five entry points the host looks up by name.
#include <obs-module.h>

#include "module/module.hpp"

namespace {
obs_module_t* module_pointer = nullptr;
}

MODULE_EXPORT void obs_module_set_pointer(obs_module_t* module) { module_pointer = module; }

// The API version of the headers built against, so a host never sees a newer claim than it speaks.
MODULE_EXPORT uint32_t obs_module_ver(void) { return LIBOBS_API_VER; }

MODULE_EXPORT const char* obs_module_description(void) { return tensimo::module_description; }

MODULE_EXPORT bool obs_module_load(void) { return tensimo::module_load(); }

MODULE_EXPORT void obs_module_unload(void) { tensimo::module_unload(); }
