#pragma once

// The test's side of the companion app's stand-in in a process of its own
// (app_process.hpp has the child's side and the protocol): starts the child and
// runs the commands through it. It needs only the Win32 API, so the Windows test
// host, which links nothing of the module, drives the same stand-in.
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace tensimo::test {

// The test's side: starts the child, runs the commands through it.
class AppProcess {
public:
    // PROGRAM is the Windows test program that serves (this program when empty).
    explicit AppProcess(std::vector<std::string> initial = {"pause"}, std::wstring program = {}) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE child_input = nullptr, child_output = nullptr;
        if (!CreatePipe(&child_input, &to_child_, &inherited, 0) ||
            !CreatePipe(&from_child_, &child_output, &inherited, 0))
            return;
        SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
        // Its messages about bad JSON would mix with the answers.
        const HANDLE nowhere =
            CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
        if (program.empty()) {
            wchar_t own[MAX_PATH];
            GetModuleFileNameW(nullptr, own, MAX_PATH);
            program = own;
        }
        std::wstring command_line = L"\"" + program + L"\" --serve-app";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_input;
        startup.hStdOutput = child_output;
        startup.hStdError = nowhere;
        PROCESS_INFORMATION process{};
        const bool created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &process);
        CloseHandle(child_input);
        CloseHandle(child_output);
        if (nowhere != INVALID_HANDLE_VALUE)
            CloseHandle(nowhere);
        if (!created)
            return;
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        for (const std::string& command : initial)
            send(command);
        send("serve");
        started_ = read_line() == "ready";
    }

    ~AppProcess() {
        if (process_ == nullptr)
            return;
        send("quit");
        if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0)
            TerminateProcess(process_, 1);
        CloseHandle(process_);
        CloseHandle(to_child_);
        CloseHandle(from_child_);
    }

    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    bool started() const { return started_; }

    // Runs one simulator command; "ok", or "error" and the reason.
    std::string run(const std::string& command) {
        if (!send(command))
            return "error the app is gone";
        return read_line().value_or("error the app is gone");
    }

    // The control requests received so far, one line each.
    std::string control_log() {
        std::string log;
        if (!send("?log"))
            return log;
        const std::optional<std::string> header = read_line();
        if (!header || !header->starts_with("log "))
            return log;
        for (int count = std::stoi(header->substr(4)); count > 0; --count)
            log += read_line().value_or("") + "\n";
        return log;
    }

private:
    bool send(const std::string& line) {
        const std::string bytes = line + "\n";
        DWORD written = 0;
        return to_child_ != nullptr &&
               WriteFile(to_child_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }

    std::optional<std::string> read_line() {
        std::size_t end;
        while ((end = received_.find('\n')) == std::string::npos) {
            char chunk[4096];
            DWORD got = 0;
            if (from_child_ == nullptr || !ReadFile(from_child_, chunk, sizeof chunk, &got, nullptr) ||
                got == 0)
                return std::nullopt;
            received_.append(chunk, got);
        }
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    HANDLE process_ = nullptr;
    HANDLE to_child_ = nullptr;
    HANDLE from_child_ = nullptr;
    std::string received_;
    bool started_ = false;
};

}  // namespace tensimo::test
