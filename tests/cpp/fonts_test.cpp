/*
 * Checks font discovery. font_family_name is run on the raw bytes of fixture files and must return
 * the expected family or nothing. list_fonts and get_fonts are checked for how they merge several
 * folders into one entry per family. The helpers read fixtures whole and flatten each listing into
 * family names, so every test compares a plain vector. Folder order, byte-wise sorting, fallback
 * to file stems and missing folders are each pinned by a separate test.
 */
#include "core/fonts.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;

// The fixture root is fixed at compile time by the KAVRI_FIXTURE_FONTS_DIR macro, so the tests do
// not depend on the working folder.
const fs::path kFixtures = KAVRI_FIXTURE_FONTS_DIR;

// Reads the whole file as binary. A file that cannot be opened gives an empty string rather than
// an error.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct NameCase {
    const char* file;
    std::optional<std::string> family;
};

// Makes gtest name a failing case by its fixture file instead of printing the struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.file; }

class FamilyName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FamilyName, FollowsTheNameTableRules) {
    const auto& c = GetParam();
    // Because both sides are optionals, a nullopt row fails if any name is found, and a string row
    // fails if none is.
    EXPECT_EQ(font_family_name(bytes_of(kFixtures / c.file)), c.family) << c.file;
}

// Each fixture is paired with the family that font_family_name must return. nullopt rows are files
// that yield no usable family, including a broken file and an empty one.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FamilyName,
    ::testing::Values(NameCase{"families/InterDisplay-SemiBold.ttf", "Inter Display"},
                      NameCase{"families/Font.OTF", "Upper Case Otf"},
                      NameCase{"names/mac-only.ttf", std::nullopt},
                      NameCase{"names/unicode-platform.ttf", "Unicode Platform"},
                      NameCase{"names/symbol.ttf", "Symbol Encoding"},
                      NameCase{"names/ucs4-only.ttf", std::nullopt},
                      NameCase{"names/non-bmp.ttf", "Emoji \U0001F3AC Sans"},
                      NameCase{"names/lone-surrogate.ttf", "After Surrogate"},
                      NameCase{"names/first-record.ttf", "Premier"},
                      NameCase{"names/my.font.ttf", std::nullopt}, NameCase{"files/broken.ttf", std::nullopt},
                      NameCase{"files/empty.otf", std::nullopt}));

// Flattens a listing into its family names. On the way it checks that each entry's display name
// equals its family name.
std::vector<std::string> families(const std::vector<FontInfo>& fonts) {
    std::vector<std::string> names;
    for (const auto& font : fonts) {
        EXPECT_EQ(font.name, font.family_name);
        names.push_back(font.family_name);
    }
    return names;
}

TEST(ListFonts, OneEntryPerFamilyFromTheFirstFileListed) {
    const auto fonts = list_fonts({kFixtures / "families"});
    // The two Roboto files collapse into a single entry, and the entries come back ordered.
    EXPECT_EQ(families(fonts), (std::vector<std::string>{"Inter Display", "Roboto", "Upper Case Otf"}));
    const auto roboto = std::find_if(fonts.begin(), fonts.end(), [](auto& f) { return f.name == "Roboto"; });
    // Whichever of the two Roboto files the listing yields first.
    std::string first;
    // The expected path is the first Roboto file in directory_iterator's own, unsorted order.
    // rfind with position 0 acts as a starts-with test.
    for (const auto& entry : fs::directory_iterator(kFixtures / "families")) {
        if (entry.path().filename().string().rfind("Roboto", 0) == 0) {
            first = entry.path().string();
            break;
        }
    }
    EXPECT_EQ(roboto->path, first);
}

TEST(ListFonts, StemsForFilesWithoutANameAndOnlyTtfOrOtf) {
    // Files without a readable family are listed under their file stem. Only these three entries
    // appear, so nothing else in that folder is listed.
    EXPECT_EQ(families(list_fonts({kFixtures / "files"})), (std::vector<std::string>{"broken", "empty", "folder"}));
    const auto names = families(list_fonts({kFixtures / "names"}));
    EXPECT_NE(std::find(names.begin(), names.end(), "my.font"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "mac-only"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "ucs4-only"), names.end());
}

TEST(ListFonts, SortsByBytes) {
    // Byte order puts capitals before lower case, so "Zeta" sorts ahead of "alpha".
    EXPECT_EQ(families(list_fonts({kFixtures / "order"})), (std::vector<std::string>{"Alpha", "Zeta", "alpha"}));
}

TEST(ListFonts, EarlierFoldersWinAndMissingFoldersAreSkipped) {
    testing::TempDir later;
    // The copy has the same family as z.ttf but sits in a later folder, so its path must never be
    // chosen.
    fs::copy_file(kFixtures / "order" / "z.ttf", later.path() / "zeta-copy.ttf");
    // The first folder does not exist and must be skipped without failing the listing.
    const auto fonts = list_fonts({"/nonexistent/fonts", kFixtures / "order", later.path()});
    EXPECT_EQ(families(fonts), (std::vector<std::string>{"Alpha", "Zeta", "alpha"}));
    for (const auto& font : fonts) EXPECT_EQ(font.path.find(later.path().string()), std::string::npos);
    // No folders gives an empty list.
    EXPECT_TRUE(list_fonts({}).empty());
}

TEST(GetFonts, ReadsTheResourceAndExecutableFolders) {
    testing::TempDir root;
    fs::create_directories(root.path() / "bin" / "fonts");
    // Both copies are of b.ttf and share the "Alpha" family. The expected path shows that the
    // resources folder wins over the one beside the executable.
    fs::copy_file(kFixtures / "order" / "b.ttf", root.path() / "bin" / "fonts" / "b.ttf");
    fs::create_directories(root.path() / "resources" / "fonts");
    fs::copy_file(kFixtures / "order" / "b.ttf", root.path() / "resources" / "fonts" / "alpha.ttf");
    testing::RecordingApp app(root.path());
    const auto fonts = get_fonts(app);
    const auto alpha = std::find_if(fonts.begin(), fonts.end(), [](auto& f) { return f.name == "Alpha"; });
    ASSERT_NE(alpha, fonts.end());
    EXPECT_EQ(alpha->path, (root.path() / "resources" / "fonts" / "alpha.ttf").string());
}

}  // namespace
}  // namespace kavri
