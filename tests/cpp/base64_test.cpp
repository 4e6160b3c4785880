/*
 * Checks decode_base64 two ways: against a table of texts that must decode to given bytes or fail
 * with a given message, and against coreutils' base64 output for random bytes. Every table row
 * runs through one parameterized test, which fills the output vector with junk first, so a success
 * must replace those contents. The expected failure messages give the offending byte's decimal
 * value and its zero-based offset, or else a length or padding cause.
 */
#include "core/base64.hpp"

#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

// One row of the decode table. ok decides whether expected is compared with the decoded bytes or
// with error().
struct DecodeCase {
    const char* label;
    std::string text;
    std::string expected;  // the bytes, or the failure's cause
    bool ok;
};

// Makes gtest print only the label when it names or reports an instance.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

// bytes and cause set ok, so the table reads as a list of outcomes.
DecodeCase bytes(const char* label, std::string text, std::string expected) {
    return {label, std::move(text), std::move(expected), true};
}
DecodeCase cause(const char* label, std::string text, std::string expected) {
    return {label, std::move(text), std::move(expected), false};
}

class Base64 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64, DecodesStrictly) {
    const auto& c = GetParam();
    std::vector<std::uint8_t> out{9, 9, 9};  // earlier contents are replaced, never appended to
    const auto decoded = decode_base64(c.text, out);
    if (c.ok) {
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
    } else {
        // On failure only the error text is compared; out's size is printed to show whatever was
        // written anyway.
        ASSERT_FALSE(decoded.ok()) << "decoded to " << out.size() << " bytes";
        EXPECT_EQ(decoded.error(), c.expected);
    }
}

// Worked case: "QQ==" gives 'Q' = 16 twice, and (16 << 2) | (16 >> 4) = 65 = 'A'. "QR==" fails
// because 'R' = 17 leaves nonzero low bits that no byte holds. A bad symbol is reported before any
// length cause ("QQ===" has length 5 yet fails at offset 2), and "FirstBadSymbolWins" fixes the
// earliest offset.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64,
    ::testing::Values(
        bytes("Empty", "", ""), bytes("OneByte", "QQ==", "A"), bytes("TwoBytes", "QUI=", "AB"),
        bytes("ThreeBytes", "QUJD", "ABC"), bytes("FourBytes", "QUJDRA==", "ABCD"),
        bytes("HighSymbols", "+/+/", "\xfb\xff\xbf"), bytes("Zeros", "AAAA", std::string(3, '\0')),
        bytes("LongerThanOneUnrolledRun", std::string(40, 'A') + "QUJD", std::string(30, '\0') + "ABC"),
        cause("DataUrlPrefix", "data:image/png;base64,iVBORw0KGgo=", "Invalid symbol 58, offset 4."),
        cause("LineFeed", "QUJD\nQUJD", "Invalid symbol 10, offset 4."),
        cause("TrailingLineFeed", "QUJD\n", "Invalid symbol 10, offset 4."),
        cause("CarriageReturnInLastGroup", "QUJDQU\r=", "Invalid symbol 13, offset 6."),
        cause("Space", "QU JD", "Invalid symbol 32, offset 2."),
        cause("UrlSafeMinus", "QU-D", "Invalid symbol 45, offset 2."),
        cause("UrlSafeUnderscore", "QUJDQU_D", "Invalid symbol 95, offset 6."),
        cause("NonAscii", "QUJ\xff", "Invalid symbol 255, offset 3."),
        cause("NulByte", std::string("QU\0D", 4), "Invalid symbol 0, offset 2."),
        cause("FirstBadSymbolWins", "QU:D:UJD", "Invalid symbol 58, offset 2."),
        cause("PaddingInsideTheText", "QQ==QUJD", "Invalid symbol 61, offset 2."),
        cause("PaddingAfterOneSymbol", "Q===", "Invalid symbol 61, offset 1."),
        cause("OnlyPadding", "====", "Invalid symbol 61, offset 0."),
        cause("SymbolAfterPadding", "QQ=A", "Invalid symbol 61, offset 2."),
        cause("PaddingAlone", "QUJD=", "Invalid symbol 61, offset 4."),
        cause("ThreePaddingsInFive", "QQ===", "Invalid symbol 61, offset 2."),
        cause("OneSymbol", "Q", "Invalid input length: 1"),
        cause("OneSymbolAfterAGroup", "QUJDR", "Invalid input length: 5"),
        cause("PaddingMissingAfterTwo", "QQ", "Invalid padding"),
        cause("PaddingMissingAfterThree", "QUJDQUI", "Invalid padding"),
        cause("PaddingShort", "QQ=", "Invalid padding"),
        cause("TrailingBitsAfterTwo", "QR==", "Invalid last symbol 82, offset 1."),
        cause("TrailingBitsAfterThree", "QUJDQUJ=", "Invalid last symbol 74, offset 6."),
        cause("TrailingBitsWithoutPadding", "QUJ", "Invalid padding")));

// Against an independent encoder: coreutils' base64 over random bytes of every
// length around a few group boundaries.
TEST(Base64, RoundTripsWhatCoreutilsEncodes) {
    testing::TempDir dir;
    // The fixed seed gives the same bytes on every run, so a failure repeats.
    std::mt19937 random(7);
    std::vector<std::uint8_t> out;
    // Lengths cluster around multiples of three (3, 6, 33, 48, 46080), so each tail of zero, one
    // or two bytes is decoded.
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 31, 32, 33, 47, 48, 49, 100, 46080}) {
        std::string original(length, '\0');
        for (auto& byte : original) byte = static_cast<char>(random());
        const auto file = dir.path() / "bytes";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before base64 reads it.
        std::ofstream(file, std::ios::binary) << original;
        // -w0 turns off line wrapping, because the table rejects line feeds.
        const auto encoded = run_process("base64", {"-w0", file.string()});
        ASSERT_TRUE(encoded.ok() && encoded->success());
        // out is reused across lengths, which only passes if decoding replaces its contents.
        ASSERT_TRUE(decode_base64(encoded->out, out).ok()) << length;
        EXPECT_EQ(std::string(out.begin(), out.end()), original) << length;
    }
}

}  // namespace
}  // namespace kavri
