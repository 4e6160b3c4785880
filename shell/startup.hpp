#pragma once

#include "app_context.hpp"
#include "core/result.hpp"

namespace kavri::shell {

using ContextBuilder = AppContext (*)();
using ShellRunner = Result<int> (*)(const AppContext&);

// Builds the context with `build` on a thread of its own (8 MiB of stack),
// waits for it, and hands it to `run_shell` on this thread. Ends the process:
// with the shell's exit code, or with 101 and a line on standard error when
// the thread cannot start, the builder fails or the shell cannot run.
[[noreturn]] void start_application(ContextBuilder build, ShellRunner run_shell);

inline constexpr int kStartupFailure = 101;

}  // namespace kavri::shell
