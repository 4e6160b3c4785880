#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kavri::testing {

// A scripted HTTP server on 127.0.0.1 standing in for an online service, for
// the life of this object: Node runs tests/fakes/fake-service.mjs, whose head
// comment tells the script's format, and it records every request it gets.
//
//   FakeService fake({{"routes", {{{"method", "POST"}, {"path", "/x"},
//                                  {"responses", {{{"json", {{"text", "hi"}}}}}}}}}});
//   ::setenv("KAVRI_GROQ_BASE_URL", fake.base_url().c_str(), 1);
//   ... fake.requests()[0]["parts"] ...
class FakeService {
public:
    explicit FakeService(const nlohmann::json& script) {
        const auto script_file = dir_.path() / "script.json";
        std::ofstream(script_file) << script.dump();
        try {
            start(script_file);
        } catch (...) {
            stop();
            throw;
        }
    }

    // Lets a script be written in place, FakeService fake({{"routes", ...}}), without
    // the braces also reading as a copy of a FakeService.
    explicit FakeService(nlohmann::json::initializer_list_t script) : FakeService(nlohmann::json(script)) {}

    ~FakeService() {
        stop();
        // The fake writes here only when something went wrong: show it beside the test's failure.
        std::ifstream log(dir_.path() / "fake.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        if (!text.empty()) std::cerr << "fake service said:\n" << text;
    }

    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path record_dir() const { return dir_.path() / "record"; }

    // One JSON object per request received so far, in order. Each is written
    // before its answer is sent, so an answered request is always there.
    std::vector<nlohmann::json> requests() const {
        std::ifstream in(record_dir() / "requests.jsonl", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::vector<nlohmann::json> out;
        // A line not yet ended with its newline is still being written: left for later.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            if (end > start) out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        }
        return out;
    }

private:
    static std::filesystem::path fake_script() {
        return std::filesystem::path(__FILE__).parent_path().parent_path() / "fakes" / "fake-service.mjs";
    }

    [[noreturn]] void fail(const std::string& why) const {
        std::ifstream log(dir_.path() / "fake.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        throw std::runtime_error("fake service: " + why + (text.empty() ? "" : "\n" + text));
    }

    void start(const std::filesystem::path& script_file) {
        const auto fake = fake_script();
        if (!std::filesystem::is_regular_file(fake)) fail("no " + fake.string());

        // Close-on-exec, so that no other child keeps our end of its input open.
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
        stdin_ = in[1];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        stdout_ = out[0];

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const auto log = (dir_.path() / "fake.log").string();
        ::posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // descriptors opened without O_CLOEXEC too
#endif
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t none, reset;
        sigemptyset(&none);
        sigemptyset(&reset);
        sigaddset(&reset, SIGPIPE);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &reset);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> args{"node", fake.string(), script_file.string(), record_dir().string()};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int error = ::posix_spawnp(&pid_, "node", &actions, &attributes, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        if (error != 0) {
            pid_ = -1;
            fail("cannot start node: " + std::system_category().message(error));
        }
        read_port();
    }

    // The fake's first line: {"port":N}. Generous time, for loaded machines and sanitizer builds.
    void read_port() {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::seconds(30);
        std::string line;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0) fail("no port line within 30 s");
            pollfd ready{stdout_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
            if (polled <= 0) continue;
            char buffer[256];
            const auto got = ::read(stdout_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) fail("it ended before telling its port");
            line.append(buffer, static_cast<std::size_t>(got));
            if (line.size() > 4096) fail("a first line that is not a port line");
        }
        line.resize(line.find('\n'));
        try {
            port_ = nlohmann::json::parse(line).at("port").get<int>();
        } catch (const nlohmann::json::exception&) {
            fail("a first line that is not a port line: " + line);
        }
    }

    // Closes its input, which ends it; kills it if it has not ended within a few seconds.
    void stop() noexcept {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            bool ended = false;
            for (int i = 0; i < 300 && !ended; ++i) {
                const pid_t got = ::waitpid(pid_, nullptr, WNOHANG);
                ended = got == pid_ || (got < 0 && errno != EINTR);
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        }
        pid_ = -1;
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
    }

    TempDir dir_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;  // kept open after the port line, so a late write cannot fail in the fake
    int port_ = 0;
};

// Each event with the number of requests the fake had seen when it was sent.
struct EventsBetweenRequests : RecordingApp {
    explicit EventsBetweenRequests(const FakeService& fake) {
        on_emit = [this, &fake](const Event& event) {
            seen.push_back({event.name, event.payload, fake.requests().size()});
        };
    }
    struct Seen {
        std::string name, payload;
        std::size_t requests_before;
    };
    std::vector<Seen> seen;
};

}  // namespace kavri::testing
