#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/dispatch.hpp"
#include "support/recording_app.hpp"

namespace kavri::testing {

// One call through the real dispatch, as the page makes it; waits for its reply.
inline Reply call_command(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto replied = std::make_shared<std::promise<Reply>>();
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    std::error_code no_temp;  // a test may point TMPDIR at nothing on purpose
    const auto temp = std::filesystem::temp_directory_path(no_temp);
    call.app = std::make_shared<RecordingApp>(no_temp ? std::filesystem::path("/tmp") : temp);
    call.respond = [replied](Reply reply) { replied->set_value(std::move(reply)); };
    if (!invoke_handler(call)) throw std::logic_error("no command " + name);
    auto reply = replied->get_future();
    if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        throw std::runtime_error(name + " never answered");
    }
    return reply.get();
}

// The value of a reply: its JSON on success, the message string on failure.
inline nlohmann::json reply_value(const Reply& reply) { return nlohmann::json::parse(reply.json); }

}  // namespace kavri::testing
