#pragma once

// The program's end as long work sees it. When the window closes, or the host
// is told to stop, the program must not leave a half-written video or the
// user's words in the temporary folder behind it: the child processes of such
// work are ended at once, no new one starts, and the work is given a moment
// to remove its temporary files before the process exits.

#include <chrono>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kProgramClosing = "Cancelled: the program is closing";

// Whether the program has begun to close.
bool program_closing();

// Held, on the thread that does it, by work that owns temporary files or a
// half-written output for as long as it runs (an export, a batch of frames):
// the program's end ends the child processes this thread starts meanwhile,
// and waits for the work to tidy up.
class RunningWork {
public:
    RunningWork();
    ~RunningWork();
    RunningWork(const RunningWork&) = delete;
    RunningWork& operator=(const RunningWork&) = delete;
};

// Whether the calling thread holds a RunningWork.
bool in_running_work();

// Runs `work` (answering a Result) as RunningWork: refused with
// kProgramClosing when the program is already closing, and any failure that
// comes once it has begun to close reads kProgramClosing, whatever broke.
template <class Work>
auto run_as_work(Work&& work) -> decltype(work()) {
    const RunningWork running;
    if (program_closing()) return fail(std::string(kProgramClosing));
    auto result = std::forward<Work>(work)();
    if (!result && program_closing()) return fail(std::string(kProgramClosing));
    return result;
}

// Marks the program as closing, ends the child processes of running work
// (see end_work_children), and waits until every RunningWork has ended or
// `grace` has passed. Answers whether all ended. Safe to call more than
// once, from any thread.
bool close_running_work(std::chrono::milliseconds grace);

}  // namespace kavri
