#include "core/shutdown.hpp"

#include <atomic>

#include "core/process.hpp"
#include "core/tasks.hpp"

namespace kavri {

namespace {

RunningCount& work() {
    static auto* count = new RunningCount;  // never destroyed: work may outlive main's statics
    return *count;
}

std::atomic<bool> closing{false};
thread_local int work_on_this_thread = 0;

}  // namespace

bool program_closing() { return closing.load(); }

bool in_running_work() { return work_on_this_thread > 0; }

RunningWork::RunningWork() {
    ++work_on_this_thread;
    work().add();
}

RunningWork::~RunningWork() {
    --work_on_this_thread;
    work().done();
}

bool close_running_work(std::chrono::milliseconds grace) {
    closing.store(true);
    end_work_children();
    return work().wait_until_none_for(grace);
}

}  // namespace kavri
