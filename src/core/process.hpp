#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kavri {

// How a child process ended, with everything it wrote.
struct ProcessResult {
    int exit_code = -1;   // -1 when it was ended by a signal
    int term_signal = 0;  // the signal that ended it, else 0
    std::string out;      // standard output (empty in line mode)
    std::string err;      // standard error

    bool success() const { return exit_code == 0; }
};

using LineHandler = std::function<void(std::string_view line)>;

// Runs `program` with `args` (never through a shell) and waits for it to end.
// A bare name is looked up on the search path. Standard input is /dev/null;
// standard output and error are read at the same time, so neither pipe can
// fill up and stall the child. The child is killed when this process dies,
// so the calling thread must wait for it (as this function does).
//
// Fails only when the program cannot be started or waited for; the message is
// the system's, e.g. "No such file or directory (os error 2)". A program that
// runs and fails is a success here: look at `exit_code`.
Result<ProcessResult> run_process(const std::string& program, const std::vector<std::string>& args);

// Variables set for a child on top of this process's own environment, as
// name and value. A name this process already has is left as it is: what
// the user set wins.
using EnvironmentDefaults = std::vector<std::pair<std::string, std::string>>;

// What a child gets besides its arguments.
struct ChildSetup {
    EnvironmentDefaults environment;
    // Its standard input, e.g. the read end of a pipe the caller writes to
    // from another thread (the child gets a copy; the caller keeps and
    // closes its own). -1: /dev/null.
    int input_fd = -1;
    // Called with the child's pid once it runs, and before it is reaped
    // (from then on the system may give the pid to another process), on
    // the calling thread.
    std::function<void(int pid)> on_start;
    std::function<void()> on_exit;
};

// The same, handing each line of standard output to `on_line` as it arrives
// (without its line break) instead of collecting it.
Result<ProcessResult> run_process_lines(const std::string& program, const std::vector<std::string>& args,
                                        const LineHandler& on_line, const ChildSetup& setup = {});

// Kills every child process that running work (RunningWork of shutdown.hpp)
// started and that runs now, and from then on refuses to start one for such
// work (kProgramClosing): the program is closing, and what they make would be
// thrown away. Their runs end as killed by SIGKILL. Other children (a probe
// for the page) are left to finish.
void end_work_children();

// "No such file or directory (os error 2)": how an operating-system error
// appears in this system's messages.
std::string os_error_text(int error_number);

// Writes all of `bytes` to `fd`, going on after interruptions and short
// writes, or answers the cause as os_error_text gives it.
Result<Done> write_all(int fd, std::string_view bytes);

// The same for a pipe whose reader may be gone: that write fails with EPIPE
// ("Broken pipe (os error 32)") instead of ending this program by SIGPIPE.
Result<Done> write_all_to_pipe(int fd, std::string_view bytes);

// The whole file at `path`, read with ordinary blocking reads, or the cause
// as os_error_text gives it.
Result<std::string> read_whole_file(const std::string& path);

}  // namespace kavri
