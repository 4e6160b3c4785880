// Kavri Rozivorev Pro: start-up. Builds the application context on a thread of
// its own (8 MiB of stack), then gives the main thread to the window shell's
// event loop until the window is closed. Every start-up failure ends the
// process with exit code 101 and a line on standard error.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app_context.hpp"
#include "core/process.hpp"
#include "webview_shell.hpp"

namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void startup_failure(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(kStartupFailure);
}

struct ContextBuild {
    std::optional<kavri::shell::AppContext> context;
    std::string failure;
};

void* build_context(void* data) {
    auto* build = static_cast<ContextBuild*>(data);
    pthread_setname_np(pthread_self(), "gen-app-context");
    try {
        build->context = kavri::shell::generate_app_context();
    } catch (const std::exception& e) {
        build->failure = e.what();
    } catch (...) {
        build->failure = "unknown error";
    }
    return nullptr;
}

[[noreturn]] void run() {
    ContextBuild build;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, build_context, &build);
    pthread_attr_destroy(&attributes);
    if (error != 0) startup_failure("unable to create thread with 8MiB stack: " + kavri::os_error_text(error));
    pthread_join(thread, nullptr);
    if (!build.context) {
        startup_failure("thread 'gen-app-context' failed: " + build.failure +
                        "\nthe generated application context failed during its creation");
    }

    const auto exit_code = kavri::shell::run_webview_shell(*build.context);
    if (!exit_code) startup_failure("error while running the application: " + exit_code.error());
    // Command tasks may still be running; their child processes end with us.
    std::fflush(nullptr);
    std::_Exit(*exit_code);
}

}  // namespace

int main() { run(); }
