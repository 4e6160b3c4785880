/*
 * Checks how frame folders are named, made and removed. random_uuid_v4 and the name predicates are
 * tested directly, while get_export_temp_dir and cleanup_temp_dir are called as commands. A frame
 * folder is "kavri_pixi_" plus a lower-case version-4 UUID, created directly inside TMPDIR, empty,
 * mode 0700 and owned by the effective user. Cleanup removes such a folder with its contents, even
 * when reached through symlinks or "..". For every other target it answers null and leaves it as
 * it was. Each fixture test runs inside a temporary folder of its own.
 */
#include "export/frame_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "support/dispatch_call.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;
using testing::reply_value;

TEST(RandomUuid, IsAFreshVersionFourUuidEveryTime) {
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 2000; ++i) {
        // Each draw must succeed and pass is_uuid_v4.
        const auto uuid = random_uuid_v4();
        ASSERT_TRUE(uuid.ok()) << uuid.error();
        ASSERT_TRUE(is_uuid_v4(*uuid)) << *uuid;
        seen.insert(*uuid);
        // Index 19 is the first character of the fourth group (8 + 1 + 4 + 1 + 4 + 1 = 19), which
        // holds the variant.
        variants.insert((*uuid)[19]);
    }
    // All 2000 values are distinct.
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));  // two random bits there, all four seen
}

struct NameCase {
    std::string name;
    bool frame_folder;
};

// Quotes the name so an empty case is visible in test output.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class FolderName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderName, IsThePrefixAndALowerCaseVersionFourUuid) {
    EXPECT_EQ(is_frame_folder_name(GetParam().name), GetParam().frame_folder);
}

// Each false row breaks one rule of the format, noted beside it where it is not obvious.
INSTANTIATE_TEST_SUITE_P(
    Names, FolderName,
    ::testing::Values(NameCase{"kavri_pixi_3f2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6b", true},
                      NameCase{"kavri_pixi_3f2b8c1e-9a4d-4e6f-bb1a-0c2d3e4f5a6b", true},
                      NameCase{"kavri_pixi_3F2B8C1E-9A4D-4E6F-8B1A-0C2D3E4F5A6B", false},  // upper case
                      NameCase{"kavri_pixi_3f2b8c1e-9a4d-3e6f-8b1a-0c2d3e4f5a6b", false},  // version 3
                      NameCase{"kavri_pixi_3f2b8c1e-9a4d-4e6f-cb1a-0c2d3e4f5a6b", false},  // variant c
                      NameCase{"kavri_pixi_3f2b8c1e9a4d-4e6f-8b1a-0c2d3e4f5a6b-", false},  // hyphens moved
                      NameCase{"kavri_pixi_3f2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6", false},   // short
                      NameCase{"kavri_pixi_3f2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6bc", false}, // long
                      NameCase{"kavri_pixi_3f2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6g", false},  // not hex
                      NameCase{"kavri_pix_3f2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6b", false},
                      NameCase{"3f2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6b", false}, NameCase{"kavri_pixi_", false},
                      NameCase{"", false}, NameCase{"..", false}, NameCase{"tmp", false}));

// Reuses NameCase; here frame_folder means the name is a valid frame file name.
class FrameFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FrameFileName, IsDigitsAndDotPng) { EXPECT_EQ(is_frame_file_name(GetParam().name), GetParam().frame_folder); }

// Valid names are one or more digits followed by exactly ".png" in lower case. The digit count is
// free, so "7.png" and "1234567.png" pass, while signs, spaces and prefixes fail.
INSTANTIATE_TEST_SUITE_P(Names, FrameFileName,
                         ::testing::Values(NameCase{"000000.png", true}, NameCase{"1234567.png", true},
                                           NameCase{"7.png", true}, NameCase{".png", false},
                                           NameCase{"000000.PNG", false}, NameCase{"000000.png.sh", false},
                                           NameCase{"frame_000000.png", false}, NameCase{"-1.png", false},
                                           NameCase{"00 01.png", false}, NameCase{"000000png", false},
                                           NameCase{"passwd", false}, NameCase{"", false}));

// Every test makes its folders in a temporary folder of its own.
class FrameFolders : public ::testing::Test {
protected:
    // Asks the program for a new frame folder and returns its path.
    std::string new_folder() {
        const auto reply = call_command("get_export_temp_dir");
        EXPECT_TRUE(reply.ok) << reply.json;
        return reply_value(reply).get<std::string>();
    }

    // Cleanup always replies ok with null, whether or not it removed anything.
    void cleanup(const std::string& path) {
        const auto reply = call_command("cleanup_temp_dir", {{"tempDir", path}});
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.json, "null");
    }

    // The folders new_folder makes land directly in tmp.path(), as the first test checks.
    testing::ScopedTmpdir tmp;
};

TEST_F(FrameFolders, EachCallMakesADistinctEmptyPrivateFolderDirectlyInTheTemporaryFolder) {
    const auto first = new_folder();
    const auto second = new_folder();
    EXPECT_NE(first, second);
    for (const fs::path folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), tmp.path());
        // 47 is the 11 characters of "kavri_pixi_" plus the 36 of a UUID.
        EXPECT_EQ(folder.filename().string().size(), 47u);
        EXPECT_TRUE(is_frame_folder_name(folder.filename().string())) << folder;
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The 07777 mask also covers the setuid, setgid and sticky bits, so none of them may be
        // set.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

TEST_F(FrameFolders, ATemporaryFolderNamedWithATrailingSlashGetsNoSecondSlash) {
    ::setenv("TMPDIR", (tmp.path().string() + "/").c_str(), 1);
    const auto folder = new_folder();
    // A trailing slash in TMPDIR must not produce "//" in the returned path.
    EXPECT_EQ(folder.find("//"), std::string::npos) << folder;
    EXPECT_EQ(fs::path(folder).parent_path(), tmp.path());
}

TEST_F(FrameFolders, ARelativeTemporaryFolderGivesAnAbsolutePath) {
    fs::create_directory(tmp.path() / "sub");
    const auto previous = fs::current_path();
    // A relative TMPDIR is resolved against the current folder at the time of the call. The old
    // folder is restored before the checks.
    fs::current_path(tmp.path());
    ::setenv("TMPDIR", "sub", 1);
    const fs::path folder = new_folder();
    fs::current_path(previous);
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
    // canonical is used because the returned absolute path may be spelled differently from
    // tmp.path().
    EXPECT_EQ(fs::canonical(folder).parent_path(), tmp.path() / "sub");
}

struct BrokenTemp {
    const char* label;
    const char* entry;  // made inside the test's folder; null: nothing is made
    const char* cause;
};

void PrintTo(const BrokenTemp& c, std::ostream* os) { *os << c.label; }

class UnusableTemporaryFolder : public ::testing::TestWithParam<BrokenTemp> {};

TEST_P(UnusableTemporaryFolder, FailsWithTheSystemsCause) {
    testing::ScopedTmpdir tmp;
    const auto temp = tmp.path() / "temp";
    // When entry is set, a plain file named "temp" takes the place of the folder; otherwise
    // nothing exists there.
    if (GetParam().entry) std::ofstream(temp) << GetParam().entry;
    ::setenv("TMPDIR", temp.c_str(), 1);
    const auto reply = call_command("get_export_temp_dir");
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply_value(reply), std::string("Failed to create temp dir: ") + GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnusableTemporaryFolder,
                         ::testing::Values(BrokenTemp{"Missing", nullptr, "No such file or directory (os error 2)"},
                                           BrokenTemp{"AFile", "x", "Not a directory (os error 20)"}));

// Nested folders and non-frame files inside a frame folder are removed too.
TEST_F(FrameFolders, CleanupRemovesAFrameFolderWithEverythingInIt) {
    const auto folder = new_folder();
    fs::create_directories(fs::path(folder) / "deeper" / "still");
    std::ofstream(fs::path(folder) / "000000.png") << "png";
    std::ofstream(fs::path(folder) / "deeper" / "still" / "note") << "x";
    cleanup(folder);
    EXPECT_FALSE(fs::exists(folder));
    cleanup(folder);  // already gone: still null
}

TEST_F(FrameFolders, CleanupFindsTheFolderThroughSymlinksAndDotDot) {
    fs::create_directory_symlink(tmp.path(), tmp.path() / "alias");
    fs::create_directory(tmp.path() / "sub");
    // Two spellings of the same folder: through the alias symlink, and through sub/.. then alias/.
    // — each with a trailing slash added.
    for (const auto& way : {fs::path("alias"), fs::path("sub") / ".." / "alias" / "."}) {
        const auto folder = fs::path(new_folder());
        cleanup((tmp.path() / way / folder.filename()).string() + "/");
        EXPECT_FALSE(fs::exists(folder)) << way;
    }
}

// Links inside the folder are removed as links; their targets survive.
TEST_F(FrameFolders, CleanupRemovesASymlinkInsideButNotWhereItPoints) {
    testing::TempDir outside;
    std::ofstream(outside.path() / "keep") << "mine";
    const auto folder = fs::path(new_folder());
    fs::create_directory_symlink(outside.path(), folder / "link");
    fs::create_symlink(outside.path() / "keep", folder / "000001.png");
    cleanup(folder.string());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(outside.path() / "keep"));
}

// Folders that are not a frame folder of this program: each is left exactly as
// it was, and the page still sees null.
TEST_F(FrameFolders, CleanupLeavesEverythingElseAlone) {
    testing::TempDir home;  // stands for the user's home folder
    std::ofstream(home.path() / "thesis.odt") << "years of work";
    const std::string uuid = "3f2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6b";

    const auto plain = tmp.path() / "plain";                         // a folder of another name
    const auto nested = tmp.path() / "sub" / ("kavri_pixi_" + uuid); // right name, one level too deep
    const auto upper = tmp.path() / "kavri_pixi_3F2B8C1E-9A4D-4E6F-8B1A-0C2D3E4F5A6B";
    const auto file = tmp.path() / ("kavri_pixi_" + uuid);           // right name, but a file
    const auto link = tmp.path() / "kavri_pixi_0a2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6b";  // a symlink to the home folder
    for (const auto& dir : {plain, nested, upper}) {
        fs::create_directories(dir);
        std::ofstream(dir / "000000.png") << "x";
    }
    std::ofstream(file) << "x";
    fs::create_directory_symlink(home.path(), link);
    const auto frames = fs::path(new_folder());
    std::ofstream(frames / "000000.png") << "x";

    // The temporary folder itself stands for /tmp: a faulty check must not be
    // able to wipe the machine's real folders while this test finds it out.
    for (const std::string& target :
         {tmp.path().string(), tmp.path().string() + "/", home.path().string(), plain.string(), nested.string(),
          upper.string(), file.string(), link.string(), link.string() + "/", (frames / "000000.png").string(),
          (frames / "..").string(), std::string(""), "kavri_pixi_" + uuid, frames.string() + std::string("\0/x", 3)}) {
        cleanup(target);
    }
    EXPECT_TRUE(fs::exists(home.path() / "thesis.odt"));
    for (const auto& dir : {plain, nested, upper}) EXPECT_TRUE(fs::exists(dir / "000000.png")) << dir;
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(fs::is_symlink(link));
    // The real frame folder survives, because none of the targets named it exactly.
    EXPECT_TRUE(fs::exists(frames / "000000.png"));
}

TEST_F(FrameFolders, CleanupLeavesAFrameFolderOfAnotherUser) {
    // chown to another uid needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const auto folder = fs::path(new_folder());
    // After this the folder's owner no longer matches the effective user, so cleanup must leave it
    // in place.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    cleanup(folder.string());
    EXPECT_TRUE(fs::exists(folder));
}

}  // namespace
}  // namespace kavri
