/*
 * Tests OutputFile, which produces a new output through a temporary file and replaces the output
 * only on commit. create resolves a link to its target and refuses targets that are not regular
 * files. It makes a hidden, owner-only temporary in the target's folder, with the output's
 * extension. commit renames the temporary over the target, keeping the old file's permissions or,
 * for a new file, the umask default. An OutputFile dropped without commit removes its temporary
 * and leaves the target as it was.
 */
#include "core/output_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;

// Reads the mode without following links and fails the test if the path cannot be read. The 07777
// mask keeps the setuid, setgid, sticky and rwx bits.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Truncates first, so the file holds exactly the given text.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

TEST(OutputFile, TheTemporaryFileIsHiddenPrivateAndOfTheOutputsType) {
    testing::TempDir dir;
    auto output = OutputFile::create((dir.path() / "clip_subtitled.mp4").string());
    ASSERT_TRUE(output.ok()) << output.error();
    const auto& temporary = output->temporary();
    EXPECT_EQ(temporary.parent_path(), dir.path());
    const auto name = temporary.filename().string();
    // The leading dot hides the temporary, and the matching extension gives it the output's type.
    EXPECT_TRUE(name.starts_with(".kavri_") && name.ends_with(".mp4")) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporary)));
    EXPECT_EQ(mode_of(temporary), 0600u);
    auto other = OutputFile::create((dir.path() / "clip_subtitled.mp4").string());
    ASSERT_TRUE(other.ok());
    // A second create for the same output gets a different temporary, so two writers do not share
    // one file.
    EXPECT_NE(other->temporary(), temporary);
}

TEST(OutputFile, CommitReplacesTheOutputWithItsOwnPermissions) {
    testing::TempDir dir;
    const auto target = dir.path() / "out.mp4";
    write(target, "earlier");
    ::chmod(target.c_str(), 0640);
    // The target was set to 0640 beforehand. The committed file must keep that mode, not the
    // temporary's 0600.
    auto output = OutputFile::create(target.string());
    ASSERT_TRUE(output.ok());
    write(output->temporary(), "new video");
    ASSERT_TRUE(output->commit().ok());
    EXPECT_EQ(testing::read_file(target), "new video");
    EXPECT_EQ(mode_of(target), 0640u);
    // After commit only the target remains, because the temporary was renamed onto it.
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"out.mp4"});
}

TEST(OutputFile, ANewOutputGetsTheUsualPermissions) {
    testing::TempDir dir;
    const auto target = dir.path() / "out.mp4";
    // The umask in force at create time sets a new output's mode: 027 gives the 0640 checked
    // below.
    const mode_t before = ::umask(027);
    auto output = OutputFile::create(target.string());
    ::umask(before);
    ASSERT_TRUE(output.ok());
    ASSERT_TRUE(output->commit().ok());
    EXPECT_EQ(mode_of(target), 0640u);
}

TEST(OutputFile, WithoutCommitNothingChanges) {
    testing::TempDir dir;
    const auto target = dir.path() / "out.mp4";
    write(target, "earlier");
    {
        auto output = OutputFile::create(target.string());
        ASSERT_TRUE(output.ok());
        write(output->temporary(), "half a video");
        // Both objects are destroyed at the end of the block. The temporary must be gone and the
        // target unchanged afterwards.
        auto moved = std::move(*output);  // the moved-from one removes nothing
    }
    EXPECT_EQ(testing::read_file(target), "earlier");
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"out.mp4"});
}

// Through a link, the file the user sees is replaced and the link stays.
TEST(OutputFile, ALinkedOutputReplacesTheLinkedFile) {
    testing::TempDir dir;
    fs::create_directory(dir.path() / "real");
    const auto file = dir.path() / "real" / "take.mp4";
    write(file, "earlier");
    const auto link = dir.path() / "link.mp4";
    fs::create_symlink(file, link);
    auto output = OutputFile::create(link.string());
    ASSERT_TRUE(output.ok());
    // The temporary sits beside the link's real file, not beside the link, so commit renames
    // within that folder and the link itself stays.
    EXPECT_EQ(output->temporary().parent_path(), dir.path() / "real");
    write(output->temporary(), "new video");
    ASSERT_TRUE(output->commit().ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_file(file), "new video");
}

TEST(OutputFile, RefusesWhatIsNoFileAndFoldersItCannotWrite) {
    testing::TempDir dir;
    // Builds one target of each refused kind: a FIFO, a folder, a dangling link, a path under a
    // missing folder and a path under a regular file.
    const auto fifo = dir.path() / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = dir.path() / "folder.mp4";
    fs::create_directory(folder);
    const auto dangling = dir.path() / "dangling.mp4";
    fs::create_symlink(dir.path() / "nowhere", dangling);
    const auto missing = dir.path() / "missing" / "out.mp4";
    const auto file = dir.path() / "file";
    write(file, "x");

    // Targets that are not regular files get the "Refused:" message. A failure to make the
    // temporary carries the system message and error number. An empty target fails like a missing
    // folder.
    const std::vector<std::pair<std::string, std::string>> table = {
        {fifo.string(), "Refused: the output is not a regular file: " + fifo.string()},
        {folder.string(), "Refused: the output is not a regular file: " + folder.string()},
        {dangling.string(), "Refused: the output is not a regular file: " + dangling.string()},
        {"/dev/null", "Refused: the output is not a regular file: /dev/null"},
        {missing.string(), "Cannot write the output file " + missing.string() + ": No such file or directory (os error 2)"},
        {(file / "out.mp4").string(),
         "Cannot write the output file " + (file / "out.mp4").string() + ": Not a directory (os error 20)"},
        {"", "Cannot write the output file : No such file or directory (os error 2)"},
    };
    for (const auto& [target, message] : table) {
        const auto output = OutputFile::create(target);
        ASSERT_FALSE(output.ok()) << target;
        EXPECT_EQ(output.error(), message);
    }
    // No refused create may leave a temporary behind.
    EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"dangling.mp4", "file", "folder.mp4", "pipe.mp4"}));
}

// Something put in the temporary file's place is not what goes over the output.
TEST(OutputFile, ATemporaryFileReplacedMeanwhileIsNotCommitted) {
    testing::TempDir dir;
    const auto target = dir.path() / "out.mp4";
    write(target, "earlier");
    auto output = OutputFile::create(target.string());
    ASSERT_TRUE(output.ok());
    const auto other = dir.path() / "other";
    write(other, "someone else's");
    // The rename puts a different file under the temporary's name. commit must see that this is
    // not the file it created and refuse.
    fs::rename(other, output->temporary());
    const auto committed = output->commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_TRUE(committed.error().starts_with("Cannot write the output file " + target.string() + ": "))
        << committed.error();
    // The refused commit leaves the old content in place.
    EXPECT_EQ(testing::read_file(target), "earlier");
}

}  // namespace
}  // namespace kavri
