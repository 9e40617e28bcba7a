// The pieces of the installer updater that need no window: the base64
// decoder, the cleaning of installer names, progress percent and payload.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/base64_decode.hpp"
#include "commands/installer_name.hpp"
#include "commands/updater.hpp"

using quennet::InstallerKind;
using quennet::base64_decoded_capacity;
using quennet::clean_installer_name;
using quennet::decode_base64;
using quennet::installer_kind;
using quennet::update_directory;
using quennet::update_percent;
using quennet::update_progress_payload;

namespace {

// The decoder as its rules read, one byte at a time: the reference that the
// table-driven fast path must agree with.
std::optional<std::string> reference_decode(std::string_view in) {
    std::string out;
    unsigned acc = 0, pending = 0;
    for (unsigned char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        else if (c == '=') break;
        else return std::nullopt;
        acc = ((acc << 6) | static_cast<unsigned>(v)) % 65536;
        if (pending < 2) {
            pending += 6;
        } else {
            pending -= 2;
            out.push_back(static_cast<char>((acc >> pending) % 256));
        }
    }
    return out;
}

std::string encode(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(abc[(g >> s) & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest) {
        std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) g |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(abc[(g >> 18) & 63]);
        out.push_back(abc[(g >> 12) & 63]);
        out.push_back(rest == 2 ? abc[(g >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

TEST(Base64Decoder, PiecesDecodeByTheRules) {
    struct Case {
        std::string data;
        std::optional<std::string> bytes;  // none: "bad base64"
    };
    const std::vector<Case> cases = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ==", "A"},
        {"QQ==garbage -_ \x01\xff", "A"},  // everything after "=" is ignored
        {"QUJD\nREVG", "ABCDEF"},
        {"QU-J", std::nullopt},
        {"QU_J", std::nullopt},
        {"QUJD\vREVG", std::nullopt},  // vertical tab is not skipped
        {"QUJD\fREVG", std::nullopt},
        {"QUJD\xc3\xa9", std::nullopt},  // a non-ASCII character
        {std::string("QU\0JD", 5), std::nullopt},
        {"", ""},
        {"Q", ""},          // a lone last character gives nothing
        {"QR", "A"},        // left-over bits are dropped unchecked
        {"QUJ", "AB"},
        {" Q\tU\r\nJ D ", "ABC"},  // white space anywhere, also inside a group
        {"\n\n\n", ""},
        {"=QUJD", ""},
        {"QUJDRA", "ABCD"},
        {"////", "\xff\xff\xff"},
        {"++++", "\xfb\xef\xbe"},
    };
    for (const Case& c : cases) {
        auto got = decode_base64(c.data);
        EXPECT_EQ(got, c.bytes) << "data: " << testing::PrintToString(c.data);
    }
}

TEST(Base64Decoder, AgreesWithTheRulesOnRandomPieces) {
    // Mostly valid groups, with white space, "=" and bad bytes sprinkled in at
    // random places, so that the fast path is left and re-entered at every phase.
    std::mt19937 rng(20240611);
    const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int round = 0; round < 3000; ++round) {
        std::string data;
        std::size_t len = rng() % 200;
        for (std::size_t i = 0; i < len; ++i) {
            auto r = rng() % 1000;
            if (r < 930) data.push_back(pool[rng() % pool.size()]);
            else if (r < 990) data.push_back(" \t\r\n"[rng() % 4]);
            else if (r < 995) data.push_back('=');
            else data.push_back(static_cast<char>(rng() % 256));
        }
        ASSERT_EQ(decode_base64(data), reference_decode(data)) << testing::PrintToString(data);
    }
}

TEST(Base64Decoder, RoundTripsEveryByteValueInLongLines) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xff));
    std::string plain = encode(bytes);
    EXPECT_EQ(decode_base64(plain), bytes);
    std::string wrapped;
    for (std::size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
    EXPECT_EQ(decode_base64(wrapped), bytes);
    EXPECT_LE(bytes.size(), base64_decoded_capacity(plain.size()));
}

TEST(InstallerName, CleaningAndKinds) {
    struct Case {
        std::string filename;
        std::string result;  // the name, or the error text
        bool ok;
    };
    const std::string letters125(125, 'a');
    const std::string letters124(124, 'a');
    const std::vector<Case> cases = {
        {"C:\\Downloads\\Setup.EXE", "Setup.EXE", true},
        {"a/b/../my setup (2).AppImage", "mysetup2.AppImage", true},
        {"file.exe.", "file.exe", true},
        {"..file.exe..", "file.exe", true},
        {"...exe", "unsupported installer kind", false},
        {"a/", "bad installer name", false},
        {"", "bad installer name", false},
        {"...", "bad installer name", false},
        {"tool.rpm", "unsupported installer kind", false},
        {letters125 + ".exe", "bad installer name", false},  // 129 bytes
        {letters124 + ".exe", letters124 + ".exe", true},     // exactly 128
        {"نصب-۲.deb", "-.deb", true},                         // non-ASCII letters dropped
        {"x.DEB", "x.DEB", true},
        {"x.Msi", "x.Msi", true},
        {"x.exe/", "bad installer name", false},
        {"dir\\x.appimage", "x.appimage", true},
        {"x.deb.txt", "unsupported installer kind", false},
    };
    for (const Case& c : cases) {
        auto got = clean_installer_name(c.filename);
        ASSERT_EQ(got.ok(), c.ok) << c.filename;
        EXPECT_EQ(got.ok() ? got.value() : got.error(), c.result) << c.filename;
    }
    EXPECT_EQ(installer_kind("Setup.EXE"), InstallerKind::Exe);
    EXPECT_EQ(installer_kind("a.Msi"), InstallerKind::Msi);
    EXPECT_EQ(installer_kind("a.AppImage"), InstallerKind::AppImage);
    EXPECT_EQ(installer_kind("a.DEB"), InstallerKind::Deb);
    EXPECT_EQ(installer_kind("a.exe.zip"), std::nullopt);
}

TEST(UpdateProgress, PercentAndPayload) {
    struct Case {
        std::uint64_t received, total;
        int percent;
    };
    const std::vector<Case> cases = {
        {0, 0, -1},     {12345, 0, -1}, {0, 1000, 0},      {333, 1000, 33},
        {335, 1000, 34}, {1000, 1000, 100}, {1200, 1000, 100}, {1, 3, 33},
        {2, 3, 67},     {5, 1000, 1},   {4, 1000, 0},      {UINT64_MAX, 1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
    EXPECT_EQ(update_progress_payload(18446744073709551615u, 0, -1),
              R"({"received":18446744073709551615,"total":0,"percent":-1})");
}

TEST(UpdateDirectory, FollowsTmpdir) {
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp/x", 1);
    EXPECT_EQ(update_directory(), "/var/tmp/x/pelko-update");
    unsetenv("TMPDIR");
    EXPECT_EQ(update_directory(), "/tmp/pelko-update");
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
