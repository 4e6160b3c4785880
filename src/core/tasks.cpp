#include "core/tasks.hpp"

#include <thread>

namespace kavri {

void RunningCount::add() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void RunningCount::done() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) none_.notify_all();
}

void RunningCount::wait_until_none() {
    std::unique_lock lock(mutex_);
    none_.wait(lock, [&] { return running_ == 0; });
}

bool RunningCount::wait_until_none_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return none_.wait_for(lock, limit, [&] { return running_ == 0; });
}

namespace {

RunningCount& tasks() {
    static auto* count = new RunningCount;  // never destroyed: tasks may outlive main's statics
    return *count;
}

}  // namespace

void spawn_task(std::function<void()> work) {
    auto& count = tasks();
    count.add();
    try {
        std::thread([work = std::move(work), &count]() mutable {
            try {
                work();
            } catch (...) {
                // The work settles its own call; nothing may end the process here.
            }
            work = nullptr;  // release what the work held before counting it done
            count.done();
        }).detach();
    } catch (...) {
        count.done();
        throw;
    }
}

void wait_for_tasks() { tasks().wait_until_none(); }

SerialWorker::SerialWorker()
    : thread_([this] {
          std::unique_lock lock(mutex_);
          while (true) {
              wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
              if (queue_.empty()) return;
              auto work = std::move(queue_.front());
              queue_.pop_front();
              lock.unlock();
              work();
              lock.lock();
          }
      }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialWorker::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

}  // namespace kavri
