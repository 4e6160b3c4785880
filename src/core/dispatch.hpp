#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/arguments.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

// How one call settles: its result as compact JSON text, or its error message
// as a JSON string (the page's call rejects with the plain text).
struct Reply {
    bool ok = false;
    std::string json;

    static Reply success(std::string json_text) { return {true, std::move(json_text)}; }
    static Reply failure(std::string_view message) { return {false, json_quote(message)}; }
};

template <class T>
Reply to_reply(const Result<T>& result) {
    if (!result) return Reply::failure(result.error());
    return Reply::success(to_json(*result));
}

inline Reply to_reply(const Result<Done>& result) {
    return result ? Reply::success("null") : Reply::failure(result.error());
}

// One command call as the shell hands it over. `respond` is called exactly
// once, from whichever thread the command ends on.
struct CommandCall {
    std::string name;
    nlohmann::json args;  // an object; keys a command does not read are ignored
    std::shared_ptr<AppHandle> app;
    std::function<void(Reply)> respond;
};

// Takes the call when `name` is one of the system's commands and answers it,
// at once (get_fonts) or from a task of its own (all others); returns false
// and leaves the call untouched otherwise.
bool invoke_handler(CommandCall& call);

// The shell's rejection of a call whose name no one took.
std::string unknown_command_message(std::string_view name);

// The program's end: every child process is ended, so running exports stop
// and remove their temporary files (an existing output stays as it was);
// `grace` is given to them to do so; then frame folders still there are
// removed. Calls still running answer with their failure. After this no
// command starts a child process any more.
inline constexpr std::chrono::seconds kClosingGrace{10};
void close_commands(std::chrono::milliseconds grace = kClosingGrace);

// One entry of the command table. `run` reads its arguments first and returns
// the argument fault before doing anything else.
struct Command {
    std::string_view name;
    bool runs_inline;
    Reply (*run)(Arguments& args, AppHandle& app);
};

std::span<const Command> command_table();

// Runs one command to its reply on the calling thread: reads the arguments,
// runs the body, and turns anything the body throws into the rejection.
Reply run_command(const Command& command, const nlohmann::json& args, AppHandle& app);

}  // namespace kavri
