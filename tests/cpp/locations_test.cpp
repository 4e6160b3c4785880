/*
 * Tests where the program finds its helper tools, fonts and models. TempDir stands for the
 * executable's folder, and RecordingApp is an application whose data folder lies under a temporary
 * root. Tool lookup tries a binaries subfolder, then the executable's folder, and otherwise
 * returns the bare name for the search path. Model lookup creates the user models folder on demand
 * and checks it before the shipped one. Failures to find or create the user folder are reported
 * rather than covered by the shipped fallback.
 */
#include "core/locations.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders and then a one-byte file, so the path exists as a regular file.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// One layout for the tool lookup: which entries exist, and which one, if any, the lookup should
// return.
struct ToolCase {
    const char* label;
    const char* tool;
    std::vector<const char*> present;  // relative to the executable's folder; a trailing "/" makes a folder
    const char* found;                 // relative to the executable's folder; null: the bare name
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.label; }

class ToolLookup : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolLookup, TriesBinariesThenBesideThenTheSearchPath) {
    const auto& c = GetParam();
    testing::TempDir exe;
    // An entry ending in a slash becomes a folder; any other entry becomes a one-byte file.
    for (const std::string entry : c.present) {
        if (entry.back() == '/') {
            fs::create_directories(exe.path() / entry);
        } else {
            touch(exe.path() / entry);
        }
    }
    // A null found means the result should be the bare tool name, left to the system search path.
    EXPECT_EQ(tool_path(exe.path(), c.tool), c.found ? (exe.path() / c.found).string() : std::string(c.tool));
}

// A folder with the tool's name counts like a file, while entries for another tool are ignored.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ToolLookup,
    ::testing::Values(ToolCase{"BothPrefersBinaries", "ffmpeg", {"binaries/ffmpeg", "ffmpeg"}, "binaries/ffmpeg"},
                      ToolCase{"OnlyBeside", "ffprobe", {"ffprobe"}, "ffprobe"},
                      ToolCase{"NeitherGivesBareName", "ffmpeg", {}, nullptr},
                      ToolCase{"OtherToolDoesNotCount", "ffprobe", {"binaries/ffmpeg", "ffmpeg.exe"}, nullptr},
                      ToolCase{"AFolderCounts", "ffmpeg", {"binaries/ffmpeg/"}, "binaries/ffmpeg"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ToolLookup, AnUnknownExecutableFolderGivesTheBareName) {
    // Without a known executable folder there is nothing to check on disk, so the bare name comes
    // back.
    EXPECT_EQ(tool_path(std::nullopt, "ffprobe"), "ffprobe");
}

TEST(FontsDir, BesideTheExecutableElseTheSourceTreeFolder) {
    testing::TempDir exe;
    // When the executable folder has no fonts folder, or is unknown, the source tree's fonts
    // folder is returned.
    EXPECT_EQ(fonts_dir(exe.path()), source_fonts_dir());
    EXPECT_EQ(fonts_dir(std::nullopt), source_fonts_dir());
    fs::create_directories(exe.path() / "fonts");
    EXPECT_EQ(fonts_dir(exe.path()), exe.path() / "fonts");
}

TEST(ShippedModels, BinariesModelsBesideTheExecutable) {
    testing::TempDir exe;
    const auto fallback = shipped_models_dir(exe.path());
    // Without binaries/models beside the executable, the fallback is the source tree's models
    // folder if it exists, else no folder at all.
    EXPECT_EQ(fallback, is_present(source_models_dir()) ? std::optional(source_models_dir()) : std::nullopt);
    fs::create_directories(exe.path() / "binaries" / "models");
    EXPECT_EQ(shipped_models_dir(exe.path()), exe.path() / "binaries" / "models");
}

TEST(ModelsDir, CreatedOnFirstUseThenReturnedAsIs) {
    testing::TempDir root;
    testing::RecordingApp app(root.path());
    // The first call creates data/models under the app's data folder, and a second call returns
    // the same path.
    const auto models = models_dir(app);
    ASSERT_TRUE(models.ok()) << models.error();
    EXPECT_EQ(*models, root.path() / "data" / "models");
    EXPECT_TRUE(fs::is_directory(*models));
    EXPECT_EQ(models_dir(app).value(), *models);
}

TEST(ModelsDir, ReportsAFolderThatCannotBeCreated) {
    testing::TempDir root;
    // The file named data makes creating data/models fail with ENOTDIR. The failure is reported
    // with the system message and its number.
    touch(root.path() / "data");  // a file where the data folder should be
    testing::RecordingApp app(root.path());
    const auto models = models_dir(app);
    ASSERT_FALSE(models.ok());
    EXPECT_EQ(models.error(), "Failed to create models directory: Not a directory (os error 20)");
}

// An application whose data folder cannot be determined: data_dir always fails, and emit just
// returns true.
class NoDataFolder final : public RunningApplication {
public:
    bool emit(std::string_view, std::string) override { return true; }
    Result<fs::path> data_dir() const override { return fail("unknown path"); }
};

TEST(ModelFilePath, LooksInTheUserFolderThenTheShippedOne) {
    testing::TempDir root;
    testing::RecordingApp app(root.path());  // executable folder: root/bin
    const auto user = root.path() / "data" / "models";
    const auto shipped = root.path() / "bin" / "binaries" / "models";

    // A model name maps to a file named ggml-<name>.bin. When neither copy exists, the error asks
    // the user to download it.
    EXPECT_EQ(model_file_path(app, "base").error(), "Model base not found. Please download it first.");

    touch(shipped / "ggml-base.bin");
    EXPECT_EQ(model_file_path(app, "base").value(), shipped / "ggml-base.bin");

    // Once the user folder also holds the file, that copy wins over the shipped one.
    touch(user / "ggml-base.bin");
    EXPECT_EQ(model_file_path(app, "base").value(), user / "ggml-base.bin");

    EXPECT_EQ(model_file_path(app, "large-v3").error(), "Model large-v3 not found. Please download it first.");
}

TEST(ModelFilePath, AModelsFolderFailureWinsOverAShippedModel) {
    testing::TempDir root;
    touch(root.path() / "bin" / "binaries" / "models" / "ggml-tiny.bin");
    touch(root.path() / "data");
    testing::RecordingApp app(root.path());
    // The shipped model is present, yet the failure to prepare the user models folder is still
    // returned.
    EXPECT_EQ(model_file_path(app, "tiny").error(), "Failed to create models directory: Not a directory (os error 20)");

    NoDataFolder nowhere;
    // A data-folder failure is wrapped with its own prefix, distinct from the prefix used for a
    // creation failure.
    EXPECT_EQ(model_file_path(nowhere, "tiny").error(), "Failed to get app data directory: unknown path");
}

}  // namespace
}  // namespace kavri
