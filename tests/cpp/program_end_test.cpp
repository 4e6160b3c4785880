// The program's end with an export running. In a test program of its own:
// once closing has begun, it stays so for the rest of the process.

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/dispatch.hpp"
#include "core/shutdown.hpp"
#include "core/video_probe.hpp"
#include "export/ass_export.hpp"
#include "export/frame_batch.hpp"
#include "export/frame_folder.hpp"
#include "support/caption_style.hpp"
#include "support/files.hpp"
#include "support/media.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(ProgramEnd, CancelsRunningExportsAndLeavesNothingBehind) {
    testing::TempDir media;  // made before the temporary folder moves, so not inside it
    testing::ScopedTmpdir tmp;
    // Long enough to be mid-encode when the program closes.
    const auto clip = media.path() / "long.mp4";
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:d=30", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", clip.string()});
    const auto output = media.path() / "prev.mp4";
    std::ofstream(output) << "the user's earlier export";
    // A frame folder of an export the page was still drawing.
    const auto frames = create_frame_folder();
    ASSERT_TRUE(frames.ok());
    std::ofstream(fs::path(*frames) / "000000.png") << "frame";

    const std::vector<Word> words = {{"HELLO", 0, 10, 1}, {"WORLD", 10, 20, 1}};
    const AssExportRequest request{clip.string(), output.string(), words, testing::caption_style()};
    testing::RecordingApp app;
    std::optional<Result<std::string>> result;
    std::thread exporter([&] { result = export_video(app, request); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.events().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(app.events().empty()) << "the export never reported progress";

    const auto started = std::chrono::steady_clock::now();
    close_commands();
    exporter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error(), kProgramClosing);
    EXPECT_EQ(testing::read_file(output), "the user's earlier export");
    EXPECT_EQ(testing::names_in(media.path()), (Strings{"long.mp4", "prev.mp4"}));
    EXPECT_EQ(testing::names_in(tmp.path()), Strings{});  // no caption document, no frame folder

    // From now on exports and frame batches are refused at once; a probe for the page still runs.
    testing::RecordingApp later;
    const auto refused = export_video(later, request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kProgramClosing);
    EXPECT_TRUE(later.events().empty());
    const auto batch = write_frame_batch(std::vector<FrameData>{{(tmp.path() / "000000.png").string(), {1, 2}}});
    ASSERT_FALSE(batch.ok());
    EXPECT_EQ(batch.error(), kProgramClosing);
    EXPECT_TRUE(probe_video_info(clip.string()).ok());
    EXPECT_EQ(testing::read_file(output), "the user's earlier export");
}

}  // namespace
}  // namespace kavri
