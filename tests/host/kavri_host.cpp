// kavri-host: the real command dispatch behind a JSON-lines protocol, so that
// browser tests, benchmarks and checks by hand drive the backend without a
// window.
//
//   in:  {"id":N,"cmd":"NAME","args":{...}}
//   out: {"id":N,"ok":true,"value":V} | {"id":N,"ok":false,"error":"message"}
//        {"event":"NAME","payload":P}   for every event, in emission order
//
// Calls run concurrently. At the end of input it waits for every pending call
// and exits 0.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dispatch.hpp"
#include "core/json_writer.hpp"
#include "core/tasks.hpp"

namespace {

using kavri::JsonWriter;

class Output {
public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

class HostApplication final : public kavri::RunningApplication {
public:
    explicit HostApplication(Output& out) : out_(out) {}

    bool emit(std::string_view event, std::string payload_json) override {
        JsonWriter line;
        line.begin_object().key("event").string(event).key("payload").raw(payload_json).end_object();
        out_.line(line.text());
        return true;
    }

private:
    Output& out_;
};

class PendingCalls {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    long count_ = 0;
};

std::string settled_line(const nlohmann::json& id, const kavri::Reply& reply) {
    JsonWriter line;
    line.begin_object().key("id").value(id).key("ok").boolean(reply.ok);
    line.key(reply.ok ? "value" : "error").raw(reply.json);
    line.end_object();
    return std::move(line).take();
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    Output out;
    PendingCalls pending;
    auto app = std::make_shared<HostApplication>(out);

    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        nlohmann::json request;
        std::string problem;
        try {
            request = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            problem = e.what();
        }
        if (problem.empty() && (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string() ||
                                (request.contains("args") && !request["args"].is_object()))) {
            problem = "expected {\"id\":N,\"cmd\":\"NAME\",\"args\":{...}}";
        }
        if (!problem.empty()) {
            const auto id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json();
            out.line(settled_line(id, kavri::Reply::failure("Malformed request: " + problem)));
            continue;
        }

        const auto id = request.contains("id") ? request["id"] : nlohmann::json();
        kavri::CommandCall call;
        call.name = request["cmd"].get<std::string>();
        call.args = request.contains("args") ? std::move(request["args"]) : nlohmann::json::object();
        call.app = app;
        pending.add();
        call.respond = [&out, &pending, id](kavri::Reply reply) {
            out.line(settled_line(id, reply));
            pending.done();
        };
        if (!kavri::invoke_handler(call)) {
            call.respond(kavri::Reply::failure(kavri::unknown_command_message(call.name)));
        }
    }

    pending.wait();
    kavri::wait_for_tasks();
    return 0;
}
