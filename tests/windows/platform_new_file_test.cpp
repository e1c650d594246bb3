// Files that are only ever created: a name already there, in any letter case, is
// left alone and reported as taken; UTF-8 names outside the system's code page work.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "platform/new_file.hpp"
#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

std::string temp_folder() {
    wchar_t path[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, path);
    return to_utf8(path);
}

std::string contents(const std::string& path) {
    const HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(missing)";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

TEST(WindowsNewFile, CreatesOnlyWhereNothingOfTheNameExists) {
    const std::string folder = temp_folder() + "Nagrania żółć " + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(to_wide(folder).c_str(), nullptr));
    const std::string path = folder + "\\2026-12-14 15-20-01.Zasilacz ąę.csv";
    std::string error;

    NewFile file = create_new_file(path);
    ASSERT_NE(file.handle, -1) << file.error;
    EXPECT_TRUE(write_new_file(file, "first\r\n", error)) << error;
    EXPECT_TRUE(close_new_file(file, error)) << error;
    EXPECT_EQ(contents(path), "first\r\n");

    // The same name again, and in other letter case: taken, and what is there stays.
    for (const std::string& again : {path, folder + "\\2026-12-14 15-20-01.ZASILACZ ąę.CSV"}) {
        NewFile second = create_new_file(again);
        EXPECT_EQ(second.handle, -1) << again;
        EXPECT_TRUE(second.taken) << again;
        EXPECT_FALSE(second.error.empty());
    }
    EXPECT_EQ(contents(path), "first\r\n");

    // A folder that does not exist is an error, not a taken name.
    const NewFile missing = create_new_file(folder + "\\no such folder\\x.csv");
    EXPECT_EQ(missing.handle, -1);
    EXPECT_FALSE(missing.taken);
    EXPECT_FALSE(missing.error.empty());

    DeleteFileW(to_wide(path).c_str());
    RemoveDirectoryW(to_wide(folder).c_str());
}

}  // namespace
}  // namespace tensimo
