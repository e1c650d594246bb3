/*
 * Creates one named pipe inside the calling process, at the path local_channel_path gives for the
 * name; write() sends bytes down it, and close() or the destructor gives the handle back.
 */
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <windows.h>

#include "platform/local_channel.hpp"
#include "wait_until.hpp"
#include "platform/wide_text_win32.hpp"

namespace tensimo::test {

// A byte-mode pipe server of one instance, as the companion app serves.
struct PipeServer {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    explicit PipeServer(const std::string& name) {
        pipe = CreateNamedPipeW(to_wide(local_channel_path(name)).c_str(), PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    }
    ~PipeServer() { close(); }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    void close() {
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
        // Marks the handle as gone, so the destructor running after an explicit close() does not
        // close it a second time.
        pipe = INVALID_HANDLE_VALUE;
    }
    bool write(const std::string& text) {
        DWORD written = 0;
        return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }
};

}  // namespace tensimo::test
