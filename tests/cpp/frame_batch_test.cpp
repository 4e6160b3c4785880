/*
 * Exercises the frame-writing commands through call_command. write_frame_batch_b64 takes base64
 * text per frame, write_frame_batch takes raw byte arrays, and both may only write into a folder
 * handed out by get_export_temp_dir. A suite fixture makes three real PNGs with ffmpeg and encodes
 * them with the base64 tool, so decoding is checked against an independent encoder. Each test gets
 * a fresh frame folder inside its own temporary folder, then checks file bytes, permissions, exact
 * error text, and that refused or failed frames leave nothing behind. The last tests drive
 * run_frame_steps directly to fix failure ordering, exception handling and the thread bound.
 */
#include "export/frame_batch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/files.hpp"
#include "support/dispatch_call.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testing::call_command;
using testing::reply_value;

// Shared error text for every path the writers refuse by its shape or location, as opposed to a
// system error.
constexpr const char* kRefused = "Refused: not a numbered .png frame inside a frame folder";

// The names in a folder and below it.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    // recursive_directory_iterator does not follow directory symlinks by default, so a symlinked
    // folder is listed but not entered.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().string());
    return names;
}

std::string frame_name(int index) {
    char name[16];
    // Zero-pads to six digits, e.g. 7 gives "000007.png"; larger indexes simply get more digits.
    // The 16-byte buffer fits any int plus ".png" and the terminator.
    std::snprintf(name, sizeof name, "%06d.png", index);
    return name;
}

struct Png {
    std::string bytes;
    std::string base64;  // by coreutils, not by the code under test
};

// Real PNGs, made by ffmpeg once for the whole suite.
class FrameBatches : public ::testing::Test {
protected:
    // Runs once before all tests. The temp folder and PNG list are heap objects behind static
    // pointers so they outlive single tests, and TearDownTestSuite frees them. The three sources
    // give a small frame, a large frame and a fully transparent RGBA frame.
    static void SetUpTestSuite() {
        source_ = new testing::TempDir;
        pngs_ = new std::vector<Png>;
        for (const char* source : {"testsrc2=size=320x240", "testsrc2=size=1920x1080",
                                   "color=c=black@0.0:size=1920x1080,format=rgba"}) {
            const auto file = source_->path() / "frame.png";
            // The "file:" prefix makes ffmpeg treat the argument as a plain file path whatever
            // characters it holds.
            const auto made = run_process("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1",
                                                     "file:" + file.string()});
            ASSERT_TRUE(made.ok() && made->success()) << (made ? made->err : made.error());
            // -w0 turns off line wrapping. The decoder rejects embedded newlines, as the
            // EmbeddedNewline case shows.
            const auto encoded = run_process("base64", {"-w0", file.string()});
            ASSERT_TRUE(encoded.ok() && encoded->success());
            pngs_->push_back({testing::read_file(file), encoded->out});
        }
    }
    static void TearDownTestSuite() {
        delete pngs_;
        delete source_;
    }

    // tmp_ is constructed before SetUp runs, so the new frame folder is created inside the test's
    // own temporary folder.
    void SetUp() override {
        const auto reply = call_command("get_export_temp_dir");
        ASSERT_TRUE(reply.ok) << reply.json;
        folder_ = reply_value(reply).get<std::string>();
    }

    std::string frame(int index) const { return folder_ + "/" + frame_name(index); }

    static json b64(const std::string& path, const std::string& data) { return {{"path", path}, {"data_b64", data}}; }

    static Reply write_b64(json frames) { return call_command("write_frame_batch_b64", {{"frames", std::move(frames)}}); }

    static const std::vector<Png>& pngs() { return *pngs_; }

    testing::ScopedTmpdir tmp_;
    std::string folder_;

    static inline testing::TempDir* source_ = nullptr;
    static inline std::vector<Png>* pngs_ = nullptr;
};

TEST_F(FrameBatches, RealPngsRoundTripByteForByte) {
    constexpr int kFrames = 60;  // more frames than writer threads
    json frames = json::array();
    // i % 3 cycles through the three PNGs, so neighbouring frames differ in size.
    for (int i = 0; i < kFrames; ++i) frames.push_back(b64(frame(i), pngs()[i % pngs().size()].base64));
    const auto reply = write_b64(frames);
    ASSERT_TRUE(reply.ok) << reply.json;
    // A successful batch replies with JSON null.
    EXPECT_EQ(reply.json, "null");
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(testing::read_file(frame(i)), pngs()[i % pngs().size()].bytes) << i;
        struct stat info;
        ASSERT_EQ(::stat(frame(i).c_str(), &info), 0);
        // Frames are written owner-only, read and write.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Exactly kFrames entries: no helper or partial files are left beside the frames.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), kFrames);
}

TEST_F(FrameBatches, AFrameAsAListOfTwoStringsIsWrittenToo) {
    // A frame may also be a two-element [path, data] array instead of an object.
    const auto reply = write_b64(json::array({json::array({frame(0), pngs()[0].base64})}));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(testing::read_file(frame(0)), pngs()[0].bytes);
}

TEST_F(FrameBatches, AnExistingFrameIsEmptiedAndReplaced) {
    ASSERT_TRUE(write_b64({b64(frame(0), pngs()[1].base64)}).ok);
    ASSERT_TRUE(write_b64({b64(frame(0), pngs()[0].base64)}).ok);
    EXPECT_EQ(testing::read_file(frame(0)), pngs()[0].bytes);
    // Empty text decodes to zero bytes, so the existing file is truncated to nothing, not removed.
    ASSERT_TRUE(write_b64({b64(frame(0), "")}).ok);
    EXPECT_TRUE(fs::exists(frame(0)));
    EXPECT_EQ(fs::file_size(frame(0)), 0u);
}

TEST_F(FrameBatches, EmptyBatchesAnswerNullAndWriteNothing) {
    for (const char* command : {"write_frame_batch_b64", "write_frame_batch"}) {
        const auto reply = call_command(command, {{"frames", json::array()}});
        EXPECT_TRUE(reply.ok) << command;
        EXPECT_EQ(reply.json, "null");
    }
    // Neither command creates anything for an empty list.
    EXPECT_TRUE(fs::is_empty(folder_));
}

struct BadText {
    const char* label;
    std::string text;
    const char* cause;
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.label; }

class UndecodableFrame : public ::testing::WithParamInterface<BadText>, public FrameBatches {};

TEST_P(UndecodableFrame, IsReportedWithItsPathAndLeavesNoFile) {
    const auto& c = GetParam();
    const auto reply = write_b64({b64(frame(0), c.text)});
    ASSERT_FALSE(reply.ok);
    // The decoder's own message is appended after the frame's path.
    EXPECT_EQ(reply_value(reply), "Base64 decode error for " + frame(0) + ": " + c.cause);
    EXPECT_FALSE(fs::exists(frame(0)));
}

// Each text fails decoding for a different reason, and the expected cause is the decoder's exact
// wording.
INSTANTIATE_TEST_SUITE_P(
    Texts, UndecodableFrame,
    ::testing::Values(BadText{"BadLength", "iVBORw0KG", "Invalid input length: 9"},
                      BadText{"PaddingLeftOff", "iVBORw0KGgo", "Invalid padding"},
                      BadText{"TrailingBits", "iVBORw0KGgp=", "Invalid last symbol 112, offset 10."},
                      BadText{"DataUrlPrefix", "data:image/png;base64,iVBORw0KGgo=", "Invalid symbol 58, offset 4."},
                      BadText{"EmbeddedNewline", "iVBORw0K\nGgo=", "Invalid symbol 10, offset 8."},
                      BadText{"UrlSafeAlphabet", "iVBO_w0KGgo=", "Invalid symbol 95, offset 4."}));

TEST_F(FrameBatches, TheEarliestFailingFrameInListOrderIsReportedAndAllOthersAreWritten) {
    fs::create_directory(frame(3));  // frame 3 cannot be written: a folder is in its place
    json frames = json::array();
    // Frame 7 fails to decode and frame 3 fails to write. The reply names frame 3, the lower index
    // in the list, and all the other frames are still written.
    for (int i = 1; i <= 10; ++i) frames.push_back(b64(frame(i), i == 7 ? "not base64!" : pngs()[0].base64));
    const auto reply = write_b64(frames);
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply_value(reply), "Write error for " + frame(3) + ": Is a directory (os error 21)");
    for (int i = 1; i <= 10; ++i) {
        if (i == 3 || i == 7) continue;
        EXPECT_EQ(testing::read_file(frame(i)), pngs()[0].bytes) << i;
    }
    EXPECT_FALSE(fs::exists(frame(7)));
}

TEST_F(FrameBatches, AFrameInAFolderThatIsGoneGetsTheSystemsMessage) {
    const std::string path = frame(0);
    // Removes the frame folder first, so the frame's parent no longer exists when the write
    // happens.
    call_command("cleanup_temp_dir", {{"tempDir", folder_}});
    const auto reply = write_b64({b64(path, pngs()[0].base64)});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply_value(reply), "Write error for " + path + ": No such file or directory (os error 2)");
}

// Paths the page must not be able to write to. The test's temporary folder and
// a folder in it stand for /tmp and the user's files.
TEST_F(FrameBatches, APathOutsideAFrameFolderIsRefusedAndNothingIsWritten) {
    const fs::path tmp = tmp_.path();
    const fs::path home = tmp / "home";
    fs::create_directory(home);
    std::ofstream(home / "000000.png") << "mine";
    const fs::path nested = fs::path(folder_) / "deeper";
    fs::create_directory(nested);
    // A symlink whose name has the frame-folder shape but leads to home. The folder must be judged
    // by what it is, not by its name.
    const fs::path impostor = tmp / "kavri_pixi_0a2b8c1e-9a4d-4e6f-8b1a-0c2d3e4f5a6b";
    fs::create_directory_symlink(home, impostor);

    struct Refused {
        std::string path;
        std::string cause;
    };
    // The NUL case is built with an explicit length of 23 so the embedded zero byte stays in the
    // path. The last case lies in a folder that does not exist and gets the system's message
    // instead of kRefused.
    const std::vector<Refused> cases{
        {(home / "000000.png").string(), kRefused},              // a folder of the user's
        {(tmp / "000001.png").string(), kRefused},               // the temporary folder itself
        {(nested / "000002.png").string(), kRefused},            // a folder inside a frame folder
        {folder_ + "/../000003.png", kRefused},                  // climbing out
        {(impostor / "000004.png").string(), kRefused},          // a frame folder's name, leading elsewhere
        {folder_ + "/frame.png", kRefused},                      // not a numbered frame
        {folder_ + "/000005.png.sh", kRefused},
        {folder_ + "/000006.PNG", kRefused},
        {folder_ + "/", kRefused},
        {folder_, kRefused},
        {"000007.png", kRefused},                                // relative to wherever the program runs
        {folder_ + std::string("\0/../../home/000000.png", 23), kRefused},
        {(home / "none" / "000008.png").string(), "No such file or directory (os error 2)"},
    };
    // Snapshot of every name under the temporary folder, compared after all the refusals.
    const auto before = listing(tmp);

    // In one batch, the first refused frame is reported; then each on its own.
    json frames = json::array();
    for (const auto& c : cases) frames.push_back(b64(c.path, pngs()[0].base64));
    const auto batch = write_b64(frames);
    ASSERT_FALSE(batch.ok);
    // In a batch, only cases[0], the first in list order, is reported.
    EXPECT_EQ(reply_value(batch), "Write error for " + cases[0].path + ": " + cases[0].cause);
    for (const auto& c : cases) {
        const auto reply = write_b64({b64(c.path, pngs()[0].base64)});
        ASSERT_FALSE(reply.ok) << c.path;
        EXPECT_EQ(reply_value(reply), "Write error for " + c.path + ": " + c.cause);
    }
    EXPECT_EQ(listing(tmp), before);
    // The user's file keeps its old content, so nothing was written through any of the paths.
    EXPECT_EQ(testing::read_file(home / "000000.png"), "mine");
}

TEST_F(FrameBatches, AFrameIsNeverWrittenThroughASymlink) {
    testing::TempDir outside;
    std::ofstream(outside.path() / "bashrc") << "mine";
    // frame(1) is a symlink to a file outside the frame folder. Both commands must fail with the
    // same message and leave the target untouched.
    fs::create_symlink(outside.path() / "bashrc", frame(1));
    for (const char* command : {"write_frame_batch_b64", "write_frame_batch"}) {
        // write_frame_batch frames carry a "data" array of byte values instead of base64 text.
        const json frame_record = command == std::string("write_frame_batch")
                                      ? json{{"path", frame(1)}, {"data", {1, 2, 3}}}
                                      : b64(frame(1), pngs()[0].base64);
        const auto reply = call_command(command, {{"frames", {frame_record}}});
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply_value(reply), "Write error for " + frame(1) + ": Too many levels of symbolic links (os error 40)");
    }
    EXPECT_EQ(testing::read_file(outside.path() / "bashrc"), "mine");
}

TEST_F(FrameBatches, AFifoInPlaceOfAFrameDoesNotHoldTheWriter) {
    // With no reader, a blocking open for writing would hang here. The expected reply is the error
    // that a non-blocking open of a reader-less FIFO gives.
    ASSERT_EQ(::mkfifo(frame(2).c_str(), 0600), 0);
    const auto reply = write_b64({b64(frame(2), pngs()[0].base64)});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply_value(reply), "Write error for " + frame(2) + ": No such device or address (os error 6)");
}

TEST_F(FrameBatches, RawFramesAreWrittenInOrderUpToTheFirstFailure) {
    // Unlike the base64 batch, the raw writer goes in order and stops at the first failure. Frames
    // 1 and 2 are written, frame 3 fails, and frame 4 is never attempted.
    fs::create_directory(frame(3));
    const std::vector<std::uint8_t> bytes(pngs()[0].bytes.begin(), pngs()[0].bytes.end());
    json frames = json::array();
    for (int i = 1; i <= 4; ++i) frames.push_back({{"path", frame(i)}, {"data", bytes}});
    const auto reply = call_command("write_frame_batch", {{"frames", frames}});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply_value(reply), "Write error for " + frame(3) + ": Is a directory (os error 21)");
    EXPECT_EQ(testing::read_file(frame(1)), pngs()[0].bytes);
    EXPECT_EQ(testing::read_file(frame(2)), pngs()[0].bytes);
    EXPECT_FALSE(fs::exists(frame(4)));

    const auto outside = tmp_.path() / "000009.png";
    // The raw command applies the same path rules as the base64 one.
    const auto refused = call_command("write_frame_batch", {{"frames", {{{"path", outside.string()}, {"data", {1}}}}}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(reply_value(refused), "Write error for " + outside.string() + ": " + kRefused);
    EXPECT_FALSE(fs::exists(outside));
}

// The parallel runner on its own, where the order of events can be forced.
TEST(FrameSteps, TheLowestFailingIndexWinsEvenWhenAHigherOneFailedFirst) {
    std::mutex mutex;
    std::condition_variable seventh_failed;
    bool failed = false;
    // Per-step run counters, to check that every step runs exactly once.
    std::vector<std::atomic<int>> ran(10);
    const auto result = run_frame_steps(10, [&](std::size_t i) -> Result<Done> {
        ++ran[i];
        // Step 6 fails first and wakes step 2.
        if (i == 6) {
            std::lock_guard lock(mutex);
            failed = true;
            seventh_failed.notify_all();
            return fail("seventh");
        }
        // Step 2 waits up to 10 s until step 6 has failed, so its own failure comes later in time.
        // The expected "third" shows the result is chosen by index, not by arrival.
        if (i == 2) {
            std::unique_lock lock(mutex);
            seventh_failed.wait_for(lock, 10s, [&] { return failed; });
            EXPECT_TRUE(failed);
            return fail("third");
        }
        return Done{};
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "third");
    // A failure cancels no other step: all ten steps ran.
    for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], 1) << i;
}

TEST(FrameSteps, AnExceptionInAStepBecomesThreadPanickedAndStopsNoOtherStep) {
    std::atomic<int> done{0};
    const auto result = run_frame_steps(20, [&](std::size_t i) -> Result<Done> {
        // Step 4, the lowest failing index, throws a std exception. Step 9 throws a non-standard
        // value.
        if (i == 4) throw std::runtime_error("boom");
        if (i == 9) throw 42;
        ++done;
        return i == 12 ? Result<Done>(fail("later")) : Result<Done>(Done{});
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Thread panicked");
    // 18 is the 20 steps minus the two that threw. The failure at step 12 does not stop the others
    // either.
    EXPECT_EQ(done, 18);
}

TEST(FrameSteps, RunsOnABoundedNumberOfThreads) {
    constexpr std::size_t kSteps = 500;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::atomic<int>> ran(kSteps);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    const auto result = run_frame_steps(kSteps, [&](std::size_t i) -> Result<Done> {
        const int now = ++running;
        // Raises most to the current concurrency unless another thread already stored a higher
        // value. compare_exchange_weak reloads seen on each failed attempt.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // The short sleep keeps steps overlapping, so several threads get work and the peak is
        // measurable.
        std::this_thread::sleep_for(200us);
        ++ran[i];
        --running;
        return Done{};
    });
    EXPECT_TRUE(result.ok());
    // Both the peak number of concurrent steps and the number of distinct threads must stay within
    // frame_writer_limit().
    EXPECT_LE(static_cast<std::size_t>(most), frame_writer_limit());
    EXPECT_LE(threads.size(), frame_writer_limit());
    EXPECT_GT(threads.size(), 1u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));  // the caller works too
    for (std::size_t i = 0; i < kSteps; ++i) EXPECT_EQ(ran[i], 1) << i;
    // The limit itself lies between 2 and 4.
    EXPECT_GE(frame_writer_limit(), 2u);
    EXPECT_LE(frame_writer_limit(), 4u);
}

TEST(FrameSteps, NothingToDoIsSuccess) {
    // With zero steps the callback is never called; it throws if it is.
    EXPECT_TRUE(run_frame_steps(0, [](std::size_t) -> Result<Done> { throw std::logic_error("no step"); }).ok());
}

}  // namespace
}  // namespace kavri
