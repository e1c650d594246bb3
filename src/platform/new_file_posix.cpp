#include "platform/new_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tensimo {

NewFile create_new_file(const std::string& path) {
    NewFile file;
    // O_EXCL fails on any entry of that name, a dangling link included; O_NOFOLLOW
    // keeps a link out even where O_EXCL is not honoured (some network file systems).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        file.taken = errno == EEXIST;
        file.error = std::strerror(errno);
        return file;
    }
    file.handle = fd;
    return file;
}

bool write_new_file(const NewFile& file, std::string_view data, std::string& error) {
    while (!data.empty()) {
        const ssize_t written = ::write(static_cast<int>(file.handle), data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool close_new_file(NewFile& file, std::string& error) {
    if (file.handle < 0)
        return true;
    const int result = ::close(static_cast<int>(file.handle));
    file.handle = -1;
    if (result != 0 && errno != EINTR) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tensimo
