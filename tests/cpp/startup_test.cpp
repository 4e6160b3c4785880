/*
 * Runs start_application in a forked child with a given context builder and shell runner, then
 * collects the child's stderr and exit code. One test checks that the builder runs on a thread
 * named gen-app-context with at least 8 MiB of stack, and that the shell sees the generated window
 * settings. Two others check that a throwing builder or a failing shell ends the process with
 * kStartupFailure and a message on stderr. parse_version must accept only three plain
 * dot-separated numbers.
 */
#include "startup.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kavri::shell {
namespace {

// exit_code stays -1 when the child did not exit normally.
struct Ended {
    int exit_code = -1;
    std::string stderr_text;
};

// Runs start-up in a child process, as the program's main would, and reports how it ended.
Ended start_in_child(ContextBuilder build, ShellRunner run_shell) {
    // The child's stderr is sent into the pipe, and the parent closes its write end so that read
    // returns 0 once the child ends.
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_fds[1], 2);
        // start_application is expected to end the child itself with the shell's code.
        start_application(build, run_shell);
    }
    ::close(pipe_fds[1]);
    Ended ended;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) ended.stderr_text.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

// Written on the builder's thread and read by the shell later in the same child, so the fork keeps
// them away from the test process.
std::size_t g_stack_size = 0;
std::string g_thread_name;

// Records its own thread's stack size and name, then returns the real generated context.
AppContext observed_builder() {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &g_stack_size);
    pthread_attr_destroy(&attributes);
    // The expected name is 15 characters, within the 32-byte buffer with room for its NUL.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    g_thread_name = name;
    return generate_app_context();
}

Result<int> shell_reporting_the_build(const AppContext& context) {
    // The build ran on its own thread with 8 MiB of stack; the shell gets the whole context.
    const bool ok = g_stack_size >= 8u * 1024 * 1024 && g_thread_name == "gen-app-context" &&
                    context.window.title == "Kavri Rozivorev Pro" && context.window.width == 1400 &&
                    context.window.min_height == 800 && context.default_icon.rgba.size() == 1024;
    // 7 marks a failed check and differs from both success and the startup failure code.
    return ok ? 0 : 7;
}

TEST(Startup, BuildsTheContextOnItsOwnThreadAndExitsWithTheShellsCode) {
    const auto ended = start_in_child(observed_builder, shell_reporting_the_build);
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_EQ(ended.stderr_text, "");
}

TEST(Startup, AFailingContextBuilderEndsWith101AndALine) {
    const auto ended = start_in_child([]() -> AppContext { throw std::runtime_error("no memory left"); },
                                      [](const AppContext&) -> Result<int> { return 0; });
    EXPECT_EQ(ended.exit_code, kStartupFailure);
    EXPECT_NE(ended.stderr_text.find("no memory left"), std::string::npos);
    EXPECT_NE(ended.stderr_text.find("the generated application context failed during its creation"),
              std::string::npos);
}

TEST(Startup, AShellThatCannotRunEndsWith101AndALine) {
    const auto ended = start_in_child(generate_app_context,
                                      [](const AppContext&) -> Result<int> { return fail("cannot open a display"); });
    EXPECT_EQ(ended.exit_code, kStartupFailure);
    EXPECT_EQ(ended.stderr_text, "error while running the application: cannot open a display\n");
}

TEST(AppContext, VersionTextParses) {
    const auto v = parse_version("2.0.0");
    EXPECT_EQ(v.major, 2u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.patch, 0u);
    // Too few or too many parts, non-digits, a leading zero, a suffix and a leading space must all
    // throw.
    for (const char* bad : {"", "2", "2.0", "2.0.0.1", "2.0.x", "02.0.0", "2.0.0-rc1", " 2.0.0"}) {
        EXPECT_THROW(parse_version(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace kavri::shell
