// kavri-host: the real command dispatch behind a JSON-lines protocol, so that
// browser tests, benchmarks and checks by hand drive the backend without a
// window.
//
//   in:  {"id":N,"cmd":"NAME","args":{...}}
//   out: {"id":N,"ok":true,"value":V} | {"id":N,"ok":false,"error":"message"}
//        {"event":"NAME","payload":P}   for every event, in emission order
//
// Besides the system's commands it answers the page's secret commands
// (plugin:secret|get, |set, |delete) as the window does, with the desktop
// keyring of its session bus, or in memory where there is none.
//
// Calls run concurrently. At the end of input, or on SIGTERM or SIGINT, the
// host closes as the window does: running exports and frame batches are
// cancelled (they answer "Cancelled: the program is closing" and leave no
// temporary file behind). At the end of input it then waits for every other
// pending call and exits 0; on a signal it exits 128 + the signal's number.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/dispatch.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/tasks.hpp"
#include "page_secrets.hpp"

namespace {

using kavri::JsonWriter;

// The protocol's own stream: a copy of the original standard output. What
// the backend itself prints there (a diagnostic line of translation) goes to
// standard error instead, so it never reads as a reply.
class Output {
public:
    Output() {
        const int protocol = ::dup(STDOUT_FILENO);
        stream_ = protocol >= 0 ? ::fdopen(protocol, "w") : nullptr;
        if (!stream_) {
            stream_ = stdout;
            return;
        }
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }

    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stream_);
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }

private:
    std::mutex mutex_;
    std::FILE* stream_ = stdout;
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

std::string settled_line(const nlohmann::json& id, const kavri::Reply& reply) {
    JsonWriter line;
    line.begin_object().key("id").value(id).key("ok").boolean(reply.ok);
    line.key(reply.ok ? "value" : "error").raw(reply.json);
    line.end_object();
    return std::move(line).take();
}

// SIGTERM and SIGINT are taken by a thread of their own (blocked everywhere
// else, and so in every thread started later), which closes the backend and
// ends the process once cancelled calls have answered.
void watch_stop_signals(kavri::RunningCount& pending, const sigset_t& signals) {
    std::thread([&pending, signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        kavri::close_commands();
        pending.wait_until_none_for(std::chrono::seconds(2));
        ::_exit(128 + signal);
    }).detach();
}

}  // namespace

int main() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::ios::sync_with_stdio(false);
    Output out;
    kavri::RunningCount pending;
    auto app = std::make_shared<HostApplication>(out);
    kavri::shell::PageSecrets secrets;
    watch_stop_signals(pending, stop_signals);

    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        nlohmann::json request;
        std::string problem;
        if (auto parsed = kavri::parse_json(text)) {
            request = std::move(*parsed);
        } else {
            problem = parsed.error();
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
        if (secrets.take(call.name, call.args, call.respond)) continue;
        if (!kavri::invoke_handler(call)) {
            call.respond(kavri::Reply::failure(kavri::unknown_command_message(call.name)));
        }
    }

    kavri::close_commands();
    pending.wait_until_none();
    kavri::wait_for_tasks();
    return 0;
}
