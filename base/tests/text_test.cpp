// The shared text helpers: White_Space trimming over any bytes, and the
// operating-system error text.
#include "base/text.hpp"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Views keep their length, so a case can hold NUL bytes, but only through a ""sv literal: a plain
// literal is measured up to its first NUL.
struct TrimCase {
    std::string_view name;
    std::string_view in;
    std::string_view out;
};

// The ill-formed rows pin down where trimming stops. In "\xE1\xC2\x85" the last two bytes are
// U+0085 and go; the lone lead byte before them does not decode and stays. "\xC0\xA0" would
// compute to 0x20, a space, but is refused as an overlong form.
TEST(TrimUnicodeSpace, RemovesWhiteSpaceAtBothEndsOnly) {
    const TrimCase cases[] = {
        {"empty", "", ""},
        {"only spaces", " \t\n\v\f\r ", ""},
        {"ascii both ends", "  a b  ", "a b"},
        {"inner space kept", "a \xE3\x80\x80 b", "a \xE3\x80\x80 b"},
        {"next line U+0085", "\xC2\x85x\xC2\x85", "x"},
        {"no-break space U+00A0", "\xC2\xA0x\xC2\xA0", "x"},
        {"ogham space U+1680", "\xE1\x9A\x80x", "x"},
        {"en quad U+2000 and hair space U+200A", "\xE2\x80\x80x\xE2\x80\x8A", "x"},
        {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
        {"narrow no-break U+202F, math space U+205F", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
        {"ideographic space U+3000", "\xE3\x80\x80x\xE3\x80\x80", "x"},
        // Not White_Space: zero width space, BOM, mongolian vowel separator, NUL.
        {"zero width space kept", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        {"byte order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"mongolian vowel separator kept", "\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},
        {"nul kept", "\0 x \0"sv, "\0 x \0"sv},
        // Ill-formed bytes stop the trimming where they stand.
        {"stray continuation at the end", " x\x80 ", "x\x80"},
        {"truncated sequence before spaces", "x\xE2\x80  ", "x\xE2\x80"},
        {"overlong space is not a space", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {"encoded surrogate", " \xED\xA0\x80 ", "\xED\xA0\x80"},
        {"space after a lone lead byte", "\xE1\xC2\x85", "\xE1"},
        {"only continuation bytes", "\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
        {"0xFF", "\xFF \xFF", "\xFF \xFF"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(base::trim_unicode_space(c.in), c.out) << c.name;
    }
}

TEST(TrimUnicodeSpace, GivesAViewIntoTheInput) {
    const std::string text = "\xE3\x80\x80 word \t";
    const std::string_view got = base::trim_unicode_space(text);
    ASSERT_EQ(got, "word");
    // U+3000 takes three bytes and the space one, so the word starts at offset 4 of the same
    // buffer: nothing was copied.
    EXPECT_EQ(got.data(), text.data() + 4);
}

TEST(UnicodeSpace, TheWholeWhiteSpaceSetAndItsNeighbours) {
    int count = 0;
    // Surrogate values are included; the function takes bare numbers and does not ask whether they
    // are characters.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) count += base::is_unicode_space(c) ? 1 : 0;
    EXPECT_EQ(count, 25);  // the White_Space property holds 25 code points
    // The count alone would miss a range shifted by one, which still holds as many code points.
    // These values lie just outside the ranges and single points, apart from U+FEFF, the byte
    // order mark.
    for (char32_t c : {U'\u0008', U'\u000E', U'\u001F', U'\u0084', U'\u0086', U'\u200B', U'\u2027',
                       U'\u202A', U'\u205E', U'\u2060', U'\u3001', U'\uFEFF'}) {
        EXPECT_FALSE(base::is_unicode_space(c)) << static_cast<unsigned>(c);
    }
}

// The expected texts are glibc's in the "C" locale, which a program has until it calls setlocale.
TEST(OsErrorText, DescriptionAndNumber) {
    EXPECT_EQ(base::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(base::os_error_text(EACCES), "Permission denied (os error 13)");
    // A number the system does not know still names itself.
    EXPECT_EQ(base::os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

}  // namespace
