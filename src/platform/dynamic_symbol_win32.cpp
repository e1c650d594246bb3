#include "platform/dynamic_symbol.hpp"

#include <initializer_list>

#include <windows.h>

namespace tensimo {

// The host's functions live in obs.dll; the program itself is asked too, as a
// dynamic lookup on other systems covers it.
void* find_loaded_symbol(const char* name) {
    for (const wchar_t* module_name : {L"obs.dll", static_cast<const wchar_t*>(nullptr)}) {
        const HMODULE module = GetModuleHandleW(module_name);
        if (module == nullptr)
            continue;
        if (const FARPROC function = GetProcAddress(module, name))
            return reinterpret_cast<void*>(function);
    }
    return nullptr;
}

}  // namespace tensimo
