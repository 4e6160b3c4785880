#pragma once

#include <functional>

namespace kavri {

// Runs `work` on a thread of its own and returns at once. Commands block on
// child processes and the network for minutes, so no command may wait in a
// queue behind another: every task gets its own thread. Throws
// std::system_error when no thread can be started.
void spawn_task(std::function<void()> work);

// Blocks until every task spawned so far has finished.
void wait_for_tasks();

}  // namespace kavri
