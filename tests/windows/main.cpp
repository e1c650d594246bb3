// The Windows test program. With --print-account it only prints the account's
// SID, for the runner to hash with an implementation of its own; with
// --serve-app it is the stand-in of the companion app (app_process.hpp). The translation
// table is loaded for pl-PL, as the module's load does in the Linux tests' host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "app_process.hpp"
#include "i18n/translate.hpp"
#include "platform/account_id.hpp"
#include "platform/drawing_library.hpp"
#include "platform/sockets.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print-account") == 0) {
        std::printf("%s\n", tensimo::account_id().c_str());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--serve-app") == 0)
        return tensimo::test::serve_app_from_standard_input();
    ::testing::InitGoogleTest(&argc, argv);
    // As the module's load does: sockets first, then the drawing library.
    if (!tensimo::start_sockets() || !tensimo::start_drawing_library()) {
        std::fprintf(stderr, "cannot start Winsock or GDI+\n");
        return 1;
    }
    tensimo::load_translations("pl-PL");
    const int result = RUN_ALL_TESTS();
    tensimo::stop_drawing_library();
    tensimo::stop_sockets();
    return result;
}
