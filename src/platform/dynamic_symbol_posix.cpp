/*
 * Looks a name up among the symbols already loaded globally.
 */
#include "platform/dynamic_symbol.hpp"

#include <dlfcn.h>

namespace tensimo {

void* find_loaded_symbol(const char* name) { return dlsym(RTLD_DEFAULT, name); }

}  // namespace tensimo
