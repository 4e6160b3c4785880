#include "core/tasks.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kavri {

namespace {

struct TaskCount {
    std::mutex mutex;
    std::condition_variable idle;
    long running = 0;
};

TaskCount& tasks() {
    static auto* count = new TaskCount;  // never destroyed: tasks may outlive main's statics
    return *count;
}

}  // namespace

void spawn_task(std::function<void()> work) {
    auto& count = tasks();
    {
        std::lock_guard lock(count.mutex);
        ++count.running;
    }
    try {
        std::thread([work = std::move(work), &count]() mutable {
            try {
                work();
            } catch (...) {
                // The work settles its own call; nothing may end the process here.
            }
            work = nullptr;  // release what the work held before counting it done
            std::lock_guard lock(count.mutex);
            if (--count.running == 0) count.idle.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard lock(count.mutex);
        if (--count.running == 0) count.idle.notify_all();
        throw;
    }
}

void wait_for_tasks() {
    auto& count = tasks();
    std::unique_lock lock(count.mutex);
    count.idle.wait(lock, [&] { return count.running == 0; });
}

}  // namespace kavri
