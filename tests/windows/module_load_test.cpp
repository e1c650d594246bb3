// The module as the host loads it, against a stand-in obs.dll whose functions
// do nothing: its imports resolve, the five entry points are found by name,
// and load (Winsock, then GDI+) and unload run on a real Windows API.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <windows.h>

#include <obs-module.h>

namespace {

template <typename Function>
Function entry(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(WindowsModule, LoadsFindsItsEntryPointsLoadsAndUnloads) {
    const HMODULE module = LoadLibraryW(L"tensimo.dll");
    ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
    const auto set_pointer = entry<void (*)(obs_module_t*)>(module, "obs_module_set_pointer");
    const auto version = entry<uint32_t (*)()>(module, "obs_module_ver");
    const auto description = entry<const char* (*)()>(module, "obs_module_description");
    const auto load = entry<bool (*)()>(module, "obs_module_load");
    const auto unload = entry<void (*)()>(module, "obs_module_unload");
    ASSERT_TRUE(set_pointer && version && description && load && unload);
    EXPECT_EQ(version(), static_cast<uint32_t>(LIBOBS_API_VER));
    ASSERT_NE(description(), nullptr);
    EXPECT_GT(std::strlen(description()), 0u);
    set_pointer(nullptr);
    EXPECT_TRUE(load());
    unload();
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
