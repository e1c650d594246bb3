// Hashing, the account's SID and random bytes through CNG and the token API.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/account_id.hpp"
#include "platform/random.hpp"
#include "platform/sha256.hpp"
#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

std::string hex(const Sha256Digest& digest) {
    std::string text;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST(WindowsHash, Sha256MatchesPublishedDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // FIPS 180-2 examples and the empty message.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(sha256(c.input)), c.digest) << "input of " << c.input.size() << " bytes";
}

// The runner works the digest out with another implementation from the SID the
// program prints (--print-account) and hands it in.
TEST(WindowsAccount, SidIsTheTokenUsersAndHashesAsComputedElsewhere) {
    const std::string sid = account_id();
    EXPECT_TRUE(sid.starts_with("S-1-5-")) << sid;
    const char* expected = std::getenv("TENSIMO_EXPECTED_ACCOUNT_SHA256");
    if (expected == nullptr)
        GTEST_SKIP() << "no independently computed digest given";
    EXPECT_EQ(hex(sha256(sid)), expected) << sid;
}

TEST(WindowsRandom, FillsBuffersWithFreshBytes) {
    std::array<unsigned char, 4096> first{}, second{};
    ASSERT_TRUE(secure_random(first.data(), first.size()));
    ASSERT_TRUE(secure_random(second.data(), second.size()));
    EXPECT_NE(first, second);
    // Every byte value shows up in 4 KiB of good random bytes with near certainty.
    std::array<bool, 256> seen{};
    for (unsigned char byte : first)
        seen[byte] = true;
    int distinct = 0;
    for (bool s : seen)
        distinct += s ? 1 : 0;
    EXPECT_GT(distinct, 240);
    EXPECT_TRUE(secure_random(first.data(), 0));
}

TEST(WindowsText, Utf8AndUtf16RoundTripAndRejectBrokenInput) {
    const std::string text = "Źródło pomiarów — Điện áp";
    const std::wstring wide = to_wide(text);
    EXPECT_EQ(wide.size(), 25u);
    EXPECT_EQ(to_utf8(wide), text);
    EXPECT_TRUE(to_wide("\xC3\x28").empty());
    EXPECT_TRUE(to_wide("").empty());
}

}  // namespace
}  // namespace tensimo
