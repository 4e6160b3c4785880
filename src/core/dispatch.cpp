/*
 * Routes a named call from the shell to its entry in the command table and makes sure a reply goes
 * out. Inline commands run on the caller's thread. Every other command runs in a task that holds
 * its own command pointer, arguments, app handle and responder. run_command turns any exception
 * from a command into a failure reply. settle swallows any exception from the responder, so a
 * failed delivery never reaches the caller or the task.
 */
#include "core/dispatch.hpp"

#include <atomic>
#include <exception>

#include "core/tasks.hpp"

namespace kavri {

namespace {

const Command* find_command(std::string_view name) {
    for (const auto& command : command_table()) {
        if (command.name == name) return &command;  // byte for byte, whole name
    }
    return nullptr;
}

}  // namespace

Reply run_command(const Command& command, const nlohmann::json& args, AppHandle& app) {
    try {
        Arguments reader(command.name, args);
        return command.run(reader, app);
    } catch (const std::exception& e) {
        // The exception's own text is appended after the command name, so the page sees why the
        // body threw.
        return Reply::failure("Command " + std::string(command.name) + " failed unexpectedly: " + e.what());
    } catch (...) {
        return Reply::failure("Command " + std::string(command.name) + " failed unexpectedly");
    }
}

namespace {

// Takes the reply by value so it can be moved into the responder without copying the JSON text.
void settle(const std::function<void(Reply)>& respond, Reply reply) {
    try {
        respond(std::move(reply));
    } catch (...) {
        // The page is gone or the transport failed: there is no one left to tell.
    }
}

}  // namespace

std::string unknown_command_message(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool invoke_handler(CommandCall& call) {
    const Command* command = find_command(call.name);
    if (!command) return false;

    if (command->runs_inline) {
        settle(call.respond, run_command(*command, call.args, *call.app));
        return true;
    }

    // The arguments are moved into the task but the responder is copied, so call.respond is still
    // usable if spawning fails below.
    auto task = [command, args = std::move(call.args), app = call.app, respond = call.respond]() {
        settle(respond, run_command(*command, args, *app));
    };
    // When spawning throws, the task never ran, so the call is answered here instead and still
    // gets exactly one reply.
    try {
        spawn_task(std::move(task));
    } catch (const std::exception& e) {
        settle(call.respond, Reply::failure("Failed to start command " + call.name + ": " + e.what()));
    }
    return true;
}

}  // namespace kavri
