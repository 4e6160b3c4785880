/*
 * Tests FileScope, which holds allowed files and allowed folder trees, and its helpers
 * strictly_beneath and canonical_form. Additions and checks both go through the real filesystem: a
 * path is canonicalized by following links and dot segments, with only its last component allowed
 * to be missing. The result is then compared with the stored files and with what lies strictly
 * beneath a stored folder. Relative or unresolvable paths are refused or add nothing, letter case
 * matters, and additions made on one thread are seen by checks on others.
 */
#include "file_scope.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kavri::shell {
namespace {

namespace fs = std::filesystem;

// The default content "x" makes each file a regular, non-empty one.
void write_file(const fs::path& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

// A folder of chosen files, dropped folders, links and neighbours that were
// not chosen.
class FileScopeTest : public ::testing::Test {
protected:
    // The root is made canonical so that expected paths compare equal with the canonical ones the
    // scope produces, even when the temporary folder is reached through a link.
    FileScopeTest() : root_(fs::canonical(temp_.path())) {
        fs::create_directories(root_ / "videos" / "sub");
        fs::create_directories(root_ / "videos2");
        fs::create_directories(root_ / "out");
        write_file(root_ / "videos" / "clip.mp4");
        write_file(root_ / "videos" / "sub" / "deep.mp4");
        write_file(root_ / "videos2" / "other.mp4");
        write_file(root_ / "secret.txt");
        write_file(root_ / "chosen.mp4");
        write_file(root_ / "chosen.mp4.bak");
        write_file(root_ / "Case.mp4");
        // escape points at a file outside the dropped folder, outlink at the root, inlink at a
        // file inside, dangling at nothing, and alias at a chosen file.
        fs::create_symlink("../secret.txt", root_ / "videos" / "escape");
        fs::create_symlink("..", root_ / "videos" / "outlink");
        fs::create_symlink("sub/deep.mp4", root_ / "videos" / "inlink");
        fs::create_symlink("nowhere", root_ / "videos" / "dangling");
        fs::create_symlink("chosen.mp4", root_ / "alias.mp4");

        // Two chosen files, one dropped folder and one save target that is not written yet;
        // secret.txt, chosen.mp4.bak and videos2 stay outside.
        scope_.allow_file(root_ / "chosen.mp4");
        scope_.allow_file(root_ / "Case.mp4");
        scope_.allow_tree(root_ / "videos");
        scope_.allow_file(root_ / "out" / "new.mp4");  // a save target, not written yet
    }

    testing::TempDir temp_;
    fs::path root_;
    FileScope scope_;
};

TEST_F(FileScopeTest, JudgesEachPathByItsRealLocation) {
    struct Case {
        std::string path;  // relative to the root unless it starts with "/"
        bool allowed;
    };
    const Case cases[] = {
        {"chosen.mp4", true},
        {"chosen.mp4.bak", false},
        {"secret.txt", false},
        {"videos/clip.mp4", true},
        {"videos/sub/deep.mp4", true},
        {"videos/sub", true},  // a folder beneath a dropped folder
        {"videos", false},     // the dropped folder itself is not beneath itself
        {"videos2/other.mp4", false},
        {"videos2", false},
        {"videos/sub/../clip.mp4", true},
        {"videos/../secret.txt", false},
        {"videos/sub/../../../../../../../../etc/passwd", false},
        {"videos/escape", false},
        {"videos/outlink/secret.txt", false},
        {"videos/outlink/videos/clip.mp4", true},  // leaves and comes back in
        {"videos/inlink", true},
        {"videos/missing/../outlink/secret.txt", false},
        {"videos/missing/../clip.mp4", false},  // a missing folder is not walked through
        {"videos/dangling", false},
        {"videos/new-export.mp4", true},  // not written yet, beneath a dropped folder
        {"alias.mp4", true},              // a link to a chosen file
        {"CHOSEN.MP4", false},
        {"case.mp4", false},
        {"Case.mp4", true},
        {"Videos/clip.mp4", false},
        {"out/new.mp4", true},
        {"out/other.mp4", false},
        {"out", false},
        {"/", false},
        {"/etc/passwd", false},
    };
    for (const Case& c : cases) {
        // Paths starting with "/" are taken as they are; the rest are joined to the canonical
        // root.
        const fs::path path = c.path.front() == '/' ? fs::path(c.path) : root_ / c.path;
        EXPECT_EQ(scope_.allows(path), c.allowed) << path;
    }
    // Doubled slashes and "." components change nothing.
    EXPECT_TRUE(scope_.allows(root_.string() + "//videos/.//clip.mp4"));
}

// The working directory moves to the root, so a relative path would name a chosen file if it were
// resolved against it. allows still refuses it, relative arguments to allow_file and allow_tree
// add nothing, and the old directory is restored at the end.
TEST_F(FileScopeTest, RefusesRelativeAndEmptyPaths) {
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    EXPECT_FALSE(scope_.allows("chosen.mp4"));
    EXPECT_FALSE(scope_.allows("videos/clip.mp4"));
    EXPECT_FALSE(scope_.allows("./chosen.mp4"));
    EXPECT_FALSE(scope_.allows(""));
    FileScope relative;
    relative.allow_file("secret.txt");
    relative.allow_tree("videos2");
    EXPECT_FALSE(relative.allows(root_ / "secret.txt"));
    EXPECT_FALSE(relative.allows(root_ / "videos2" / "other.mp4"));
    fs::current_path(previous);
}

// resolve gives the path after links and dot segments are followed, the one a caller should open,
// or nullopt when the scope refuses it.
TEST_F(FileScopeTest, ResolveGivesTheCanonicalPathToOpen) {
    EXPECT_EQ(scope_.resolve(root_ / "alias.mp4"), root_ / "chosen.mp4");
    EXPECT_EQ(scope_.resolve(root_ / "videos" / "inlink"), root_ / "videos" / "sub" / "deep.mp4");
    EXPECT_EQ(scope_.resolve(root_ / "videos" / "sub" / ".." / "clip.mp4"), root_ / "videos" / "clip.mp4");
    EXPECT_EQ(scope_.resolve(root_ / "secret.txt"), std::nullopt);
}

// A ".." path and a link both resolve to secret.txt, so they become allowed once that file is
// allowed, and not before.
TEST_F(FileScopeTest, AllowedFileElsewhereIsReachedThroughDotDot) {
    EXPECT_FALSE(scope_.allows(root_ / "videos" / ".." / "secret.txt"));
    scope_.allow_file(root_ / "secret.txt");
    EXPECT_TRUE(scope_.allows(root_ / "videos" / ".." / "secret.txt"));
    EXPECT_TRUE(scope_.allows(root_ / "videos" / "escape"));
}

// Once written, the save target has the same canonical path it had when allowed, so it stays
// allowed.
TEST_F(FileScopeTest, SaveTargetStaysAllowedOnceWritten) {
    write_file(root_ / "out" / "new.mp4", "exported");
    EXPECT_TRUE(scope_.allows(root_ / "out" / "new.mp4"));
    EXPECT_FALSE(scope_.allows(root_ / "out" / "other.mp4"));
}

// Each addition is canonicalized when it is made: a missing parent folder, a dangling link or a
// path inside a regular file adds nothing. Creating those paths later does not admit them.
TEST_F(FileScopeTest, UnresolvablePathsAddNothing) {
    FileScope scope;
    scope.allow_file(root_ / "no-such-folder" / "new.mp4");
    scope.allow_file(root_ / "videos" / "dangling");
    scope.allow_tree(root_ / "no-such-folder" / "inner");
    scope.allow_file(root_ / "chosen.mp4" / "inside-a-file");
    fs::create_directories(root_ / "no-such-folder" / "inner");
    write_file(root_ / "no-such-folder" / "new.mp4");
    write_file(root_ / "no-such-folder" / "inner" / "a.mp4");
    EXPECT_FALSE(scope.allows(root_ / "no-such-folder" / "new.mp4"));
    EXPECT_FALSE(scope.allows(root_ / "no-such-folder" / "inner" / "a.mp4"));
    EXPECT_FALSE(scope.allows(root_ / "videos" / "dangling"));
}

// allow_tree follows the link when adding, so files are allowed both through the real folder and
// through the link, and other folders are not.
TEST_F(FileScopeTest, TreeAddedThroughALinkIsItsRealFolder) {
    fs::create_symlink("videos2", root_ / "link-to-videos2");
    FileScope scope;
    scope.allow_tree(root_ / "link-to-videos2");
    EXPECT_TRUE(scope.allows(root_ / "videos2" / "other.mp4"));
    EXPECT_TRUE(scope.allows(root_ / "link-to-videos2" / "other.mp4"));
    EXPECT_FALSE(scope.allows(root_ / "videos" / "clip.mp4"));
}

TEST_F(FileScopeTest, EmptyScopeRefusesEverything) {
    const FileScope scope;
    EXPECT_FALSE(scope.allows(root_ / "chosen.mp4"));
    EXPECT_FALSE(scope.allows("/"));
    EXPECT_FALSE(scope.allows("/etc/passwd"));
}

TEST_F(FileScopeTest, AdditionFromAnotherThreadIsSeen) {
    FileScope scope;
    // join makes the other thread's addition visible here.
    std::thread([&] { scope.allow_file(root_ / "secret.txt"); }).join();
    EXPECT_TRUE(scope.allows(root_ / "secret.txt"));

    // Checks run while another thread adds: once seen, a file stays allowed.
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) write_file(root_ / "out" / ("f" + std::to_string(i)));
    std::atomic<bool> done = false;
    std::atomic<int> regressions = 0;
    // The reader keeps sweeping every file until the writer finishes, counting any file that was
    // seen allowed and later reads refused.
    std::thread reader([&] {
        std::vector<bool> seen(kFiles, false);
        while (!done) {
            for (int i = 0; i < kFiles; ++i) {
                const bool now = scope.allows(root_ / "out" / ("f" + std::to_string(i)));
                if (seen[i] && !now) ++regressions;
                seen[i] = seen[i] || now;
            }
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < kFiles; ++i) scope.allow_file(root_ / "out" / ("f" + std::to_string(i)));
    });
    writer.join();
    // done is set only after the writer joins, so the reader's last sweep comes after every
    // addition.
    done = true;
    reader.join();
    EXPECT_EQ(regressions, 0);
    // Once both threads are done, every file must be allowed.
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(scope.allows(root_ / "out" / ("f" + std::to_string(i))));
}

// strictly_beneath compares whole path components, so "/a/bc" is not beneath "/a/b". A folder is
// not beneath itself, every other absolute path is beneath "/", and case matters. "/a/b/" with its
// trailing slash counts as the folder itself.
TEST(FileScopeBeneath, ComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool beneath;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/b", true},   {"/a/b/c/d", "/a/b", true}, {"/a/bc", "/a/b", false},
        {"/a/b", "/a/b", false},    {"/a", "/a/b", false},      {"/x", "/", true},
        {"/", "/", false},          {"/A/b/c", "/a/b", false},  {"/a/b/", "/a/b", false},
        {"/ab/c", "/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strictly_beneath(c.path, c.folder), c.beneath) << c.path << " beneath " << c.folder;
    }
}

// canonical_form resolves through the filesystem and lets only the last component be missing. A
// ".." after a missing folder fails because the missing folder cannot be walked through, and a
// relative path gives nullopt.
TEST(FileScopeCanonicalForm, OnlyTheLastComponentMayBeMissing) {
    testing::TempDir temp;
    const fs::path root = fs::canonical(temp.path());
    fs::create_directories(root / "a");
    EXPECT_EQ(canonical_form(root / "a" / "new.txt"), root / "a" / "new.txt");
    EXPECT_EQ(canonical_form(root / "a" / "." / "new.txt"), root / "a" / "new.txt");
    EXPECT_EQ(canonical_form(root / "missing" / "new.txt"), std::nullopt);
    EXPECT_EQ(canonical_form(root / "a" / ".."), root);
    EXPECT_EQ(canonical_form(root / "a" / "missing" / ".."), std::nullopt);
    EXPECT_EQ(canonical_form("relative/path"), std::nullopt);
}

}  // namespace
}  // namespace kavri::shell
