#include "platform/local_channel.hpp"

#include <algorithm>

#include <windows.h>

#include "platform/token_user_win32.hpp"
#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The pipe's server process must run as our own user: anyone can create a pipe
// of a given name first and pose as the app.
bool served_by_own_user(HANDLE pipe) {
    ULONG server_id = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server_id))
        return false;
    const HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_id);
    if (server == nullptr)
        return false;
    const TokenUserResult theirs = token_user_of(server);
    CloseHandle(server);
    const TokenUserResult ours = token_user_of(GetCurrentProcess());
    return theirs.user && ours.user && EqualSid(sid_of(*theirs.user), sid_of(*ours.user));
}

}  // namespace

std::string local_channel_path(std::string_view name) {
    std::string path = "\\\\.\\pipe\\";
    path += name;
    return path;
}

void LocalChannel::close() {
    if (handle_ != -1)
        CloseHandle(native(handle_));
    handle_ = -1;
}

bool LocalChannel::connect(std::string_view name) {
    close();
    const std::wstring path = to_wide(local_channel_path(name));
    // The control channel is served for reading and writing, the measurement
    // channel for reading only (a write open of it is refused).
    // At identification level the server end may learn who we are but cannot act as
    // us, even before the check below has judged it.
    constexpr DWORD identify_only = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
    HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              identify_only, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        pipe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, identify_only, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    if (GetFileType(pipe) != FILE_TYPE_PIPE || !served_by_own_user(pipe)) {
        CloseHandle(pipe);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(pipe);
    return true;
}

std::optional<std::size_t> LocalChannel::bytes_waiting() {
    if (handle_ == -1)
        return std::nullopt;
    DWORD waiting = 0;
    if (!PeekNamedPipe(native(handle_), nullptr, 0, nullptr, &waiting, nullptr))
        return std::nullopt;
    return static_cast<std::size_t>(waiting);
}

std::optional<std::size_t> LocalChannel::read_waiting(char* buffer, std::size_t size) {
    if (size == 0)
        return handle_ == -1 ? std::nullopt : std::optional<std::size_t>(0);
    // Reading no more than is waiting keeps ReadFile from blocking.
    const std::optional<std::size_t> waiting = bytes_waiting();
    if (!waiting)
        return std::nullopt;
    if (*waiting == 0)
        return 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>({size, *waiting, MAXDWORD}));
    DWORD got = 0;
    if (!ReadFile(native(handle_), buffer, wanted, &got, nullptr) || got == 0)
        return std::nullopt;
    return static_cast<std::size_t>(got);
}

bool LocalChannel::write_all(std::string_view text) {
    if (handle_ == -1 || text.size() > MAXDWORD)
        return false;
    DWORD written = 0;
    return WriteFile(native(handle_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace tensimo
