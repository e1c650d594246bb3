/*
 * Creates a file, writes it in pieces and closes it, with the Win32 handle kept as an integer in
 * NewFile. create_new_file yields the handle that write_new_file and close_new_file then use; -1,
 * the value of INVALID_HANDLE_VALUE, stands for no file. Failures come back as text, most of it
 * built from the system's error code.
 */
#include "platform/new_file.hpp"

#include <windows.h>

#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string error_text(DWORD code) {
    wchar_t* text = nullptr;
    // The system allocates this buffer and stores its address in `text`, hence the cast; LocalFree
    // releases it once copied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length && text ? std::wstring(text, length) : std::wstring();
    if (text)
        LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
        wide.pop_back();
    return wide.empty() ? "error " + std::to_string(code) : to_utf8(wide);
}

}  // namespace

NewFile create_new_file(const std::string& path) {
    NewFile file;
    const std::wstring wide = to_wide(path);
    // `taken` stays false here, as another file already there is not the cause.
    if (wide.empty()) {
        file.error = "the name is not valid UTF-8";
        return file;
    }
    // CREATE_NEW fails on any entry of that name, a link or a name that differs only
    // in letter case included.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        file.taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        file.error = error_text(code);
        return file;
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return file;
}

bool write_new_file(const NewFile& file, std::string_view data, std::string& error) {
    while (!data.empty()) {
        // WriteFile counts in 32 bits, so 2.5 GiB goes out as 1, 1 and 0.5 GiB when each piece is
        // written whole.
        const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(native(file.handle), data.data(), chunk, &written, nullptr) || written == 0) {
            error = error_text(GetLastError());
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

bool close_new_file(NewFile& file, std::string& error) {
    if (file.handle == -1)
        return true;
    const BOOL closed = CloseHandle(native(file.handle));
    // Cleared even when closing failed, so a second call returns true without touching the old
    // handle value.
    file.handle = -1;
    if (!closed) {
        error = error_text(GetLastError());
        return false;
    }
    return true;
}

}  // namespace tensimo
