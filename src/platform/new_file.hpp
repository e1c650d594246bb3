#pragma once

// A file made for writing only where nothing of its name exists yet: never through
// a link planted under the name, never over a file already there. The caller picks
// another name when the name is taken.

#include <cstdint>
#include <string>
#include <string_view>

namespace tensimo {

struct NewFile {
    std::intptr_t handle = -1;  // -1: not created
    bool taken = false;         // something of that name already exists
    std::string error;          // why it was not created, when it was not
};

// `path` is UTF-8.
NewFile create_new_file(const std::string& path);
// Writes all of `data`; false with `error` set when the disk refuses.
bool write_new_file(const NewFile& file, std::string_view data, std::string& error);
// Closes a created file; false with `error` set when what was written did not stick.
bool close_new_file(NewFile& file, std::string& error);

}  // namespace tensimo
