#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kavri {

// How many things are under way (tasks, calls, exports), for a thread that
// must wait until none is. Safe from any thread.
class RunningCount {
public:
    void add();
    void done();
    void wait_until_none();
    // Answers whether none was under way before `limit` passed.
    bool wait_until_none_for(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable none_;
    long running_ = 0;
};

// Runs `work` on a thread of its own and returns at once. Commands block on
// child processes and the network for minutes, so no command may wait in a
// queue behind another: every task gets its own thread. Throws
// std::system_error when no thread can be started.
void spawn_task(std::function<void()> work);

// Blocks until every task spawned so far has finished.
void wait_for_tasks();

// A thread of its own that runs what it is given one after another, in the
// order given. Destroying it runs what is still queued, then joins.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    void post(std::function<void()> work);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kavri
