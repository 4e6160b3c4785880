/*
 * Builds the application context on a thread with an 8 MiB stack and waits for it. It then runs
 * the shell on the calling thread and ends the process with std::_Exit, writing one line to
 * standard error on any failure.
 */
#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "core/process.hpp"

namespace kavri::shell {

namespace {

// 8 * 1024 * 1024 = 8,388,608 bytes.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void startup_failure(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // _Exit runs no exit handlers and flushes no streams, hence the explicit flush above.
    std::_Exit(kStartupFailure);
}

struct ContextBuild {
    ContextBuilder build;
    std::optional<AppContext> context;
    std::string failure;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextBuild*>(data);
    pthread_setname_np(pthread_self(), "gen-app-context");
    try {
        // Exceptions are caught here, since one leaving the thread function would end the process
        // without the failure line.
        job->context = job->build();
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

}  // namespace

void start_application(ContextBuilder build, ShellRunner run_shell) {
    ContextBuild job{build, std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) startup_failure("unable to create thread with 8MiB stack: " + os_error_text(error));
    // The join makes the thread's writes to job visible here; job is read only after it.
    pthread_join(thread, nullptr);
    if (!job.context) {
        startup_failure("thread 'gen-app-context' failed: " + job.failure +
                        "; the generated application context failed during its creation");
    }

    // The context lives in job on this stack frame, which _Exit never leaves.
    const auto exit_code = run_shell(*job.context);
    if (!exit_code) startup_failure("error while running the application: " + exit_code.error());
    // Command tasks may still be running; their child processes end with this process.
    std::fflush(nullptr);
    // std::_Exit skips static destructors; the flush above writes any buffered output first.
    std::_Exit(*exit_code);
}

}  // namespace kavri::shell
