/*
 * Checks the conversions between code page 1250 and UTF-8, and the line splitter that works on
 * such bytes. The byte table is tested against iconv, one byte at a time, and by sending all 256
 * values to UTF-8 and back. The other cases pin exact bytes for Czech and Slovak letters, the
 * question marks given for input that cannot be converted, and where a line ends.
 */
#include "base/Cp1250.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace kalmira {
namespace {

// The C library's own converter is the reference for every defined byte.
std::string iconvToUtf8(unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-8", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return {};
    return std::string(out, sizeof out - outLeft);
}

TEST(Cp1250, EveryDefinedByteMatchesTheSystemConverter)
{
    int compared = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string want = iconvToUtf8(static_cast<unsigned char>(b));
        // An empty result means iconv refused the byte or could not be opened. Byte 0 is exempt,
        // so it is compared even then.
        if (want.empty() && b != 0)
            continue; // undefined in the code page
        const std::string got = cp1250ToUtf8(std::string(1, static_cast<char>(b)));
        EXPECT_EQ(got, b == 0 ? std::string(1, '\0') : want) << "byte " << b;
        ++compared;
    }
    // Code page 1250 leaves five byte values undefined, and 256 - 5 = 251. Without this floor a
    // converter that failed to open would skip bytes 1 to 255 unnoticed.
    EXPECT_GE(compared, 251);
}

TEST(Cp1250, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8ToCp1250(cp1250ToUtf8(all)), all);
}

TEST(Cp1250, CzechAndSlovakLetters)
{
    // The literal is split because a hex escape takes in the hex digits after it, here the e.
    EXPECT_EQ(utf8ToCp1250("Čeština"), "\xC8"
                                       "e\x9Atina");
    EXPECT_EQ(utf8ToCp1250("Slovenčina ľ ĺ ŕ ô"), "Sloven\xE8ina \xBE \xE5 \xE0 \xF4");
    EXPECT_EQ(cp1250ToUtf8("\xF8\xFD\x9E\xED"), "řýží");
}

TEST(Cp1250, UnmappableAndMalformedInputBecomesQuestionMarks)
{
    EXPECT_EQ(utf8ToCp1250("a\xE2\x82"), "a??"); // cut sequence
    EXPECT_EQ(utf8ToCp1250("\xFF"
                           "b"),
              "?b");                                    // invalid lead byte
    EXPECT_EQ(utf8ToCp1250("\xE4\xB8\xAD"), "?");       // a Chinese character
    EXPECT_EQ(utf8ToCp1250("\xF0\x9F\x98\x80!"), "?!"); // an emoji
}

TEST(Cp1250, SplitLinesKeepsEveryLineAsItIs)
{
    using Lines = std::vector<std::string>;
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"\n\nb\n", {"", "", "b"}},
        {"a\rb\r\r\n", {"a\rb\r"}}, // only the CR of a CR LF goes
        {"\xE8\t\x01\n", {"\xE8\t\x01"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
}

} // namespace
} // namespace kalmira
