/*
 * Runs real programs (sh, printf, cat, ls) through run_process and run_process_lines and checks
 * what comes back: standard output and error text, exit code, terminating signal and success().
 * The line variant hands each output line to a callback and takes an optional ChildSetup with
 * environment defaults, an input descriptor and an on_start hook that receives the child's pid.
 * Some cases check guarantees of the child start itself: both pipes are drained together, only
 * descriptors 0 to 2 reach the child, and the child goes away when the program that started it is
 * killed.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace kavri {
namespace {

using namespace std::chrono_literals;

// Each stream is captured on its own, and a nonzero exit still counts as ok(), meaning the program
// ran, but not as success().
TEST(Process, CollectsOutputErrorAndExitCode) {
    auto run = run_process("sh", {"-c", "printf 'out'; printf 'err' >&2; exit 3"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, "out");
    EXPECT_EQ(run->err, "err");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->success());
}

// Each argument becomes one argv entry with no shell in between, so spaces, $HOME, * and quotes
// arrive literally, and the empty last argument still gives printf one more "%s|", hence the
// trailing "||".
TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    auto run = run_process("printf", {"%s|", "a b", "$HOME", "*", "'; rm -rf /", ""});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->out, "a b|$HOME|*|'; rm -rf /||");
}

// The script writes 3 MB to stdout, then 3 MB to stderr, then 3 MB to stdout again. A reader that
// drained stdout to its end before touching stderr would leave the child blocked on a full stderr
// pipe. Expected sizes are 6,000,000 and 3,000,000 bytes.
TEST(Process, ReadsBothStreamsAtOnceSoLargeOutputCannotStall) {
    // Far more than a pipe holds on each stream, written interleaved.
    auto run = run_process("sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; "
                                        "head -c 3000000 /dev/zero"});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->out.size(), 6000000u);
    EXPECT_EQ(run->err.size(), 3000000u);
    EXPECT_TRUE(run->success());
}

// cat with no file reads standard input, so finishing at once with no output shows the child's
// input is already at end of file.
TEST(Process, StandardInputIsEmpty) {
    auto run = run_process("cat", {});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->out, "");
    EXPECT_TRUE(run->success());
}

// A name not on PATH, a missing path and an empty name all fail to start, reported as ok() false
// with the OS message followed by "(os error N)".
TEST(Process, AProgramThatCannotStartIsAStartFailure) {
    for (const std::string program : {"kavri-no-such-program", "/nonexistent/ffprobe", ""}) {
        auto run = run_process(program, {});
        ASSERT_FALSE(run.ok()) << program;
        EXPECT_EQ(run.error(), "No such file or directory (os error 2)") << program;
    }
    // A file freshly created by ofstream has no execute bit, so starting it fails with error 13
    // rather than error 2. The file is removed afterwards.
    const auto dir = std::filesystem::temp_directory_path() / "kavri-not-executable";
    std::ofstream(dir) << "#!/bin/sh\n";
    auto run = run_process(dir.string(), {});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "Permission denied (os error 13)");
    std::filesystem::remove(dir);
}

// The shell kills itself with SIGTERM; a child ended by a signal reports exit_code -1 and the
// signal number in term_signal.
TEST(Process, ASignalIsNotSuccess) {
    auto run = run_process("sh", {"-c", "kill -TERM $$"});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->exit_code, -1);
    EXPECT_EQ(run->term_signal, SIGTERM);
    EXPECT_FALSE(run->success());
}

// Lines are split at \n with a trailing \r dropped, and empty lines are kept. The unterminated
// "last" is still delivered once output ends. In line mode stdout goes only to the callback, so
// out stays empty, while stderr is still collected.
TEST(Process, LineModeHandsOverEachLineAsItArrives) {
    std::vector<std::string> lines;
    auto run = run_process_lines("sh", {"-c", "printf 'frame=1\\r\\nframe=2\\n\\nlast'; echo oops >&2"},
                                 [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(lines, (std::vector<std::string>{"frame=1", "frame=2", "", "last"}));
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->err, "oops\n");
}

// The first variable is already in the inherited environment, so its default is ignored; the unset
// one gets its default; PATH is inherited, so ${PATH:+path} prints "path". Only the environment
// defaults are given a value in this setup.
TEST(Process, EnvironmentDefaultsFillOnlyWhatTheProgramLacks) {
    ::setenv("KAVRI_TEST_SET_BY_USER", "mine", 1);
    ::unsetenv("KAVRI_TEST_UNSET");
    std::vector<std::string> lines;
    auto run = run_process_lines(
        "sh", {"-c", "echo \"$KAVRI_TEST_SET_BY_USER/$KAVRI_TEST_UNSET/${PATH:+path}\""},
        [&](std::string_view line) { lines.emplace_back(line); },
        ChildSetup{{{"KAVRI_TEST_SET_BY_USER", "default"}, {"KAVRI_TEST_UNSET", "default"}}, -1, {}, {}});
    ::unsetenv("KAVRI_TEST_SET_BY_USER");
    ASSERT_TRUE(run.ok());
    // The user's value wins, a missing one is added, the rest is inherited.
    EXPECT_EQ(lines, (std::vector<std::string>{"mine/default/path"}));
    EXPECT_EQ(std::getenv("KAVRI_TEST_UNSET"), nullptr);  // only the child has it
}

// The read end of an O_CLOEXEC pipe is given as the child's input. The writer thread starts only
// inside on_start, after the child exists, so the child reads data that arrives while it runs. Its
// loop ends when the writer closes the write end.
TEST(Process, AChildReadsWhatTheCallerWritesToItsInputWhileItRuns) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    int started = 0;
    std::thread writer;
    std::vector<std::string> lines;
    ChildSetup setup;
    setup.input_fd = fds[0];
    setup.on_start = [&](int pid) {
        started = pid;
        // Written after the child runs, and closed: the child sees the end.
        writer = std::thread([fd = fds[1]] {
            for (int i = 0; i < 3; ++i) (void)write_all(fd, "line " + std::to_string(i) + "\n");
            ::close(fd);
        });
    };
    auto run = run_process_lines("sh", {"-c", "while read l; do echo \"got $l\"; done; echo end"},
                                 [&](std::string_view line) { lines.emplace_back(line); }, setup);
    ::close(fds[0]);
    // The writer has closed its end by the time the child ends; joining here keeps the thread from
    // outliving the test.
    writer.join();
    ASSERT_TRUE(run.ok());
    // started holds the pid passed to on_start, so a positive value shows the hook ran with a real
    // child.
    EXPECT_GT(started, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"got line 0", "got line 1", "got line 2", "end"}));
}

// A descriptor opened without O_CLOEXEC would survive exec on its own, so a listing of only 0, 1
// and 2 shows the child start closes every other descriptor.
TEST(Process, OnlyTheStandardStreamsAreInherited) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    auto run = run_process("sh", {"-c", "ls /proc/$$/fd"});
    ::close(leaked);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->out, "0\n1\n2\n");  // no descriptor of ours, the leaked one included
}

// A forked copy of the test process runs the child and stays blocked in run_process. The child
// writes its pid to a file and becomes sleep 60. The copy is then killed with SIGKILL, so no
// cleanup code of it runs, and the child must still disappear.
TEST(Process, ChildrenDoNotOutliveTheProgram) {
    const auto pid_file = std::filesystem::temp_directory_path() / ("kavri-child-" + std::to_string(::getpid()));
    std::filesystem::remove(pid_file);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        run_process("sh", {"-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 60"});
        ::_exit(0);
    }
    pid_t child = 0;
    // Waits up to 500 × 10 ms for the child to write its pid; child stays 0 until the file holds a
    // number.
    for (int i = 0; i < 500 && child == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream(pid_file) >> child;
    }
    ASSERT_GT(child, 0);
    ::kill(program, SIGKILL);  // the program dies without any chance to clean up
    ::waitpid(program, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        // Signal 0 sends nothing and only checks that the pid still exists; a failure means the
        // child is gone.
        gone = ::kill(child, 0) != 0;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the child outlived its program";
    std::filesystem::remove(pid_file);
}

}  // namespace
}  // namespace kavri
