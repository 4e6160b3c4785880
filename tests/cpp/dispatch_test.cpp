/*
 * Exercises the command dispatcher. It checks which names are accepted, whether a command answers
 * on the calling thread or on a task, and how missing or mistyped arguments and thrown exceptions
 * become rejection messages. It also checks that tasks run side by side and survive a throw. The
 * call helper drives invoke_handler with a RecordingApp and a respond callback that keeps only the
 * first reply. It then waits for that reply and for every task before it counts how many replies
 * arrived.
 */
#include "core/dispatch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/tasks.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What the first reply delivered, and the thread it came on.
struct Settled {
    Reply reply;
    std::thread::id thread;
    int times = 0;
};

// Calls the handler and waits for the one reply.
struct CallResult {
    // taken is invoke_handler's result. When it is false, the other fields keep their defaults.
    bool taken = false;
    Reply reply;
    // True when the reply arrived before invoke_handler returned.
    bool settled_inline = false;
    std::thread::id thread;
};

// The promise, counter and flag sit behind shared_ptrs, so the respond callback owns them
// whichever thread calls it.
CallResult call(const std::string& name, json args = json::object()) {
    auto settled = std::make_shared<std::promise<Settled>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.app = std::make_shared<testing::RecordingApp>();
    bool returned = false;
    auto settled_before_return = std::make_shared<std::atomic<bool>>(false);
    c.respond = [settled, count, &returned, settled_before_return](Reply reply) {
        // fetch_add returns the earlier count, so only the first reply sets the promise; a second
        // set_value would throw. Later replies only raise the count that the check below reads.
        if (count->fetch_add(1) == 0) {
            // respond runs before returned becomes true only when it is called inside
            // invoke_handler.
            settled_before_return->store(!returned);
            settled->set_value({std::move(reply), std::this_thread::get_id(), 1});
        }
    };
    CallResult result;
    result.taken = invoke_handler(c);
    returned = true;
    // A name that is not taken gets no reply, so there is nothing to wait for.
    if (!result.taken) return result;
    auto future = settled->get_future();
    // Generous: a loaded machine may take seconds to probe the encoders; this only catches a call that never settles.
    EXPECT_EQ(future.wait_for(120s), std::future_status::ready) << name << " never settled";
    auto s = future.get();
    // Lets any late extra reply land before the count is checked.
    wait_for_tasks();
    EXPECT_EQ(count->load(), 1) << name << " settled more than once";
    result.reply = s.reply;
    result.thread = s.thread;
    result.settled_inline = settled_before_return->load();
    return result;
}

// A rejection carries its message as a JSON string. EXPECT_FALSE flags a reply that unexpectedly
// succeeded.
std::string message(const Reply& reply) {
    EXPECT_FALSE(reply.ok);
    return json::parse(reply.json).get<std::string>();
}

// The system's twenty, and the page's frame pictures (write_frame_images), our
// own protocol between the page's exporter and the backend.
TEST(Dispatch, TakesExactlyTheTwentyCommandNamesAndTheFramePicturesWithTheirStream) {
    testing::ScopedTmpdir tmp;  // get_export_temp_dir makes a folder there
    // Every entry must be taken with empty arguments; what each then replies is not checked here.
    EXPECT_EQ(command_table().size(), 22u);
    for (const auto& command : command_table()) {
        EXPECT_TRUE(call(std::string(command.name), json::object()).taken) << command.name;
    }
    // Matching is exact: case, surrounding spaces, prefixes and plugin-style names are all
    // refused.
    for (const char* name : {"GET_FONTS", "get_fonts ", " get_fonts", "get_font", "nope", "", "plugin:fs|read"}) {
        EXPECT_FALSE(call(name).taken) << '"' << name << '"';
    }
    EXPECT_EQ(unknown_command_message("nope"), "Command nope not found");
}

TEST(Dispatch, GetFontsRunsInlineAndOthersRunAsTasks) {
    // get_fonts answers before invoke_handler returns, on the test's own thread.
    const auto fonts = call("get_fonts");
    EXPECT_TRUE(fonts.settled_inline);
    EXPECT_EQ(fonts.thread, std::this_thread::get_id());

    // Only the reply's thread matters here, not whether the probe of the path succeeds.
    const auto probe = call("get_video_info", json{{"path", "/nowhere.mp4"}});
    EXPECT_NE(probe.thread, std::this_thread::get_id());
}

// Each command with its first argument key in reading order.
struct FirstKey {
    const char* command;
    const char* key;
};

void PrintTo(const FirstKey& c, std::ostream* os) { *os << c.command; }

class MissingArguments : public ::testing::TestWithParam<FirstKey> {};

TEST_P(MissingArguments, RejectTheFirstKeyInReadingOrderBeforeAnyWork) {
    // The arguments hold only keys no command reads, so the first required key in reading order is
    // the one reported.
    const auto [command, key] = GetParam();
    const auto result = call(command, json{{"app", "ignored"}, {"unrelated", 1}});
    ASSERT_TRUE(result.taken);
    // For get_video_info this reads "invalid args `path` for command `get_video_info`: command
    // get_video_info missing required key path".
    EXPECT_EQ(message(result.reply), "invalid args `" + std::string(key) + "` for command `" + command +
                                         "`: command " + command + " missing required key " + key);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MissingArguments,
    ::testing::Values(FirstKey{"get_video_info", "path"}, FirstKey{"export_video", "videoPath"},
                      FirstKey{"export_video_pixi", "videoPath"}, FirstKey{"write_frame_batch", "frames"},
                      FirstKey{"write_frame_batch_b64", "frames"}, FirstKey{"write_frame_images", "framesDir"},
                      FirstKey{"begin_frame_stream", "framesDir"},
                      FirstKey{"cleanup_temp_dir", "tempDir"},
                      FirstKey{"transcribe_whisper", "videoPath"}, FirstKey{"transcribe_groq", "videoPath"},
                      FirstKey{"download_whisper_model", "modelName"},
                      FirstKey{"delete_whisper_model", "modelName"}, FirstKey{"translate_groq", "words"},
                      FirstKey{"transliterate_groq", "words"}, FirstKey{"preview_voice", "voiceName"},
                      FirstKey{"generate_dubbed_video", "videoPath"}));

TEST(Dispatch, CommandsWithoutArgumentsRunWhenNoneAreSent) {
    testing::ScopedTmpdir tmp;  // get_export_temp_dir makes a folder there
    for (const char* command : {"detect_gpu", "get_export_temp_dir", "get_edge_voices", "get_installed_models",
                                "get_models_directory", "get_fonts"}) {
        const auto result = call(command);
        ASSERT_TRUE(result.taken);
        // Past argument reading: what answers is the command itself.
        EXPECT_EQ(result.reply.json.find("invalid args"), std::string::npos) << command;
    }
}

TEST(Dispatch, ArgumentTypesAreCheckedInReadingOrder) {
    const json pixi{{"videoPath", "/v.mp4"}, {"outputPath", "/o.mp4"}, {"framesDir", "/tmp/f"}};
    auto with_fps = [&](json fps) {
        auto args = pixi;
        args["fps"] = std::move(fps);
        return message(call("export_video_pixi", args).reply);
    };
    // The reply is still a rejection, but its cause now lies past argument reading.
    EXPECT_EQ(with_fps(30).find("invalid args"), std::string::npos);  // an integer is a number
    EXPECT_EQ(with_fps("30"), "invalid args `fps` for command `export_video_pixi`: "
                              "invalid type: string \"30\", expected f64");

    // The first three keys are valid, so the string in translate, the fourth, is reported.
    const json whisper{{"videoPath", "/v.mp4"}, {"model", "base"}, {"language", "auto"}, {"translate", "true"}};
    EXPECT_EQ(message(call("transcribe_whisper", whisper).reply),
              "invalid args `translate` for command `transcribe_whisper`: "
              "invalid type: string \"true\", expected a boolean");

    // Nested objects are read field by field, and a missing field has its own wording, without
    // "invalid type".
    const json export_args{{"videoPath", "/v.mp4"}, {"outputPath", "/o.mp4"}, {"words", json::array()},
                           {"style", {{"font_name", "Inter"}}}};
    EXPECT_EQ(message(call("export_video", export_args).reply),
              "invalid args `style` for command `export_video`: missing field `font_size`");
}

TEST(Dispatch, ExceptionInACommandBodyBecomesItsRejection) {
    const Command throwing{"explode", false, [](Arguments&, AppHandle&) -> Reply {
                               throw std::runtime_error("disk on fire");
                           }};
    testing::RecordingApp app;
    // The what() text of a std::exception is appended to the message.
    EXPECT_EQ(message(run_command(throwing, json::object(), app)),
              "Command explode failed unexpectedly: disk on fire");

    const Command throwing_anything{"odd", false, [](Arguments&, AppHandle&) -> Reply { throw 42; }};
    // Anything that is not a std::exception gives the message with no detail.
    EXPECT_EQ(message(run_command(throwing_anything, json::object(), app)), "Command odd failed unexpectedly");
}

// If spawn_task ran tasks one at a time in order, the first would time out after 10 s and
// first_saw_second would stay false.
TEST(Tasks, ALongTaskNeverHoldsUpAnother) {
    std::mutex mutex;
    std::condition_variable changed;
    bool second_ran = false;
    std::atomic<bool> first_saw_second{false};

    spawn_task([&] {
        std::unique_lock lock(mutex);
        // Blocks until the second task has run: with any queue behind it, it would wait forever.
        first_saw_second = changed.wait_for(lock, 10s, [&] { return second_ran; });
    });
    spawn_task([&] {
        std::lock_guard lock(mutex);
        second_ran = true;
        changed.notify_all();
    });
    // Returns only after both tasks end, so the flag holds its final value.
    wait_for_tasks();
    EXPECT_TRUE(first_saw_second);
}

TEST(Tasks, AThrowingTaskDoesNotEndTheProcess) {
    // The exception must be caught by the task runner; one escaping a thread would call
    // std::terminate.
    spawn_task([] { throw std::runtime_error("ignored"); });
    wait_for_tasks();
    SUCCEED();
}

}  // namespace
}  // namespace kavri
