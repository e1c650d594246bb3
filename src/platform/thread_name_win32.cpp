#include "platform/thread_name.hpp"

#include <windows.h>

#include "platform/wide_text_win32.hpp"

namespace tensimo {

// SetThreadDescription exists from Windows 10 1607 on; older systems simply
// leave the thread unnamed, so it is looked up rather than linked.
void name_current_thread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC function = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(function));
    }();
    if (set_description == nullptr)
        return;
    const std::wstring wide = to_wide(name);
    (void)set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace tensimo
