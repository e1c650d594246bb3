#pragma once

// The stand-in of the companion app in a process of its own, as the real app
// is: this test program started again with --serve-app, serving through
// AppPipeServer. The channel's check of the pipe server's account then meets
// another process, as it does with the real app.
//
// Protocol on the child's standard input and output, one line each: the lines
// before "serve" are run before it serves (as the Linux simulator's -e), then
// it answers "ready"; after that each command is answered "ok" or "error ...",
// "?log" with "log N" and the N control request lines received so far, and
// "quit" (or the end of input) ends it.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "app_child.hpp"
#include "app_pipe_server.hpp"

namespace tensimo::test {

// The child's side; returns its exit status.
inline int serve_app_from_standard_input() {
    std::vector<std::string> initial;
    std::optional<AppPipeServer> server;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!server) {
            if (line != "serve") {
                initial.push_back(line);
                continue;
            }
            server.emplace(initial);
            std::cout << "ready" << std::endl;
        } else if (line == "quit") {
            break;
        } else if (line == "?log") {
            const std::string log = server->control_log();
            std::vector<std::string> lines;
            for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos;
                 start = end + 1)
                lines.push_back(log.substr(start, end - start));
            std::cout << "log " << lines.size() << "\n";
            for (const std::string& request : lines)
                std::cout << request << "\n";
            std::cout << std::flush;
        } else {
            std::cout << server->run(line) << std::endl;
        }
    }
    return 0;
}

}  // namespace tensimo::test
