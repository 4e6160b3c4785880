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
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kavri::testing {

// One of the Node fakes of tests/fakes, run for the life of this object: it
// gets its script as a file, records what it receives into record_dir(), and
// ends when its input closes. The kinds of fake below say what they serve.
class NodeFake {
public:
    NodeFake(const NodeFake&) = delete;
    NodeFake& operator=(const NodeFake&) = delete;

    int port() const { return port_; }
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

protected:
    // `program`: a file of tests/fakes; `name`: how failures call the fake.
    NodeFake(std::string program, std::string name) : program_(std::move(program)), name_(std::move(name)) {}

    ~NodeFake() {
        stop();
        // The fake writes here only when something went wrong: show it beside the test's failure.
        std::ifstream log(dir_.path() / "fake.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        if (!text.empty()) std::cerr << name_ << " said:\n" << text;
    }

    static std::filesystem::path fakes_dir() {
        return std::filesystem::path(__FILE__).parent_path().parent_path() / "fakes";
    }

    // The private folder that holds the script, the records and the log.
    const std::filesystem::path& folder() const { return dir_.path(); }

    // Writes the script and starts the fake with it; throws, with nothing left running, if it does not start.
    void launch(const nlohmann::json& script) {
        const auto script_file = dir_.path() / "script.json";
        std::ofstream(script_file) << script.dump();
        try {
            start(script_file);
        } catch (...) {
            stop();
            throw;
        }
    }

    // Runs a program to its end, its input empty and its output in `log`; throws, with that output, if it fails.
    void run(const std::vector<std::string>& args, const std::filesystem::path& log) const {
        pid_t pid = -1;
        if (const int error = spawn(args, -1, -1, log.string(), pid); error != 0) {
            fail("cannot start " + args.front() + ": " + std::system_category().message(error));
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::ifstream in(log);
            fail(args.front() + " failed:\n" + std::string{std::istreambuf_iterator<char>(in), {}});
        }
    }

    [[noreturn]] void fail(const std::string& why) const {
        std::ifstream log(dir_.path() / "fake.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        throw std::runtime_error(name_ + ": " + why + (text.empty() ? "" : "\n" + text));
    }

private:
    // Starts a program from the search path with `in` and `out` as its input and output
    // (-1: no input, and the output into the log) and its errors into `log`. 0, or the error.
    static int spawn(const std::vector<std::string>& args, int in, int out, const std::string& log, pid_t& pid) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (in >= 0) {
            ::posix_spawn_file_actions_adddup2(&actions, in, 0);
        } else {
            ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        ::posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : 2, 1);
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

        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int error = ::posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        if (error != 0) pid = -1;
        return error;
    }

    void start(const std::filesystem::path& script_file) {
        const auto fake = fakes_dir() / program_;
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
        const int error = spawn({"node", fake.string(), script_file.string(), record_dir().string()}, in[0], out[1],
                                (dir_.path() / "fake.log").string(), pid_);
        ::close(in[0]);
        ::close(out[1]);
        if (error != 0) fail("cannot start node: " + std::system_category().message(error));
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

    std::string program_, name_;
    TempDir dir_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;  // kept open after the port line, so a late write cannot fail in the fake
    int port_ = 0;
};

// A scripted HTTP server on 127.0.0.1 standing in for an online service:
// tests/fakes/fake-service.mjs, whose head comment tells the script's format.
//
//   FakeService fake({{"routes", {{{"method", "POST"}, {"path", "/x"},
//                                  {"responses", {{{"json", {{"text", "hi"}}}}}}}}}});
//   ::setenv("KAVRI_GROQ_BASE_URL", fake.base_url().c_str(), 1);
//   ... fake.requests()[0]["parts"] ...
class FakeService : public NodeFake {
public:
    explicit FakeService(const nlohmann::json& script) : NodeFake("fake-service.mjs", "fake service") {
        launch(script);
    }

    // Lets a script be written in place, FakeService fake({{"routes", ...}}), without
    // the braces also reading as a copy of a FakeService.
    explicit FakeService(nlohmann::json::initializer_list_t script) : FakeService(nlohmann::json(script)) {}

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }
};

// The online read-aloud voice service played over HTTPS and WSS on 127.0.0.1:
// tests/fakes/voice-service.mjs, whose head comment tells the script's format
// and what it checks of a client. Each one makes a test CA of its own
// (tests/fakes/make-test-ca.sh) for the client to trust. A script without
// "tls" is served with a certificate for 127.0.0.1 signed by that CA, and
// {"tls": "untrusted"} with one that no CA signed. Give "mp3" as an absolute
// path: relative ones are taken from the fake's own folder.
//
//   VoiceFakeService fake({{"voices", {{{"Name", "A"}, {"Locale", "en-US"}}}}, {"mp3", mp3.string()}});
//   ::setenv("KAVRI_TTS_BASE_URL", fake.base_url().c_str(), 1);  // and trust fake.ca_file()
//   ... fake.requests() ...
class VoiceFakeService : public NodeFake {
public:
    // An empty voice list, and turns without audio.
    VoiceFakeService() : VoiceFakeService(nlohmann::json::object()) {}

    explicit VoiceFakeService(nlohmann::json script) : NodeFake("voice-service.mjs", "voice fake service") {
        run({"bash", (fakes_dir() / "make-test-ca.sh").string(), (folder() / "ca").string()}, folder() / "ca.log");
        if (script.is_object() && !script.contains("tls")) {
            script["tls"] = certificate("server");
        } else if (script.is_object() && script["tls"] == "untrusted") {
            script["tls"] = certificate("untrusted");
        }
        launch(script);
    }

    explicit VoiceFakeService(nlohmann::json::initializer_list_t script) : VoiceFakeService(nlohmann::json(script)) {}

    // The test CA, the only one that signed the certificate served (unless it is the untrusted one).
    std::filesystem::path ca_file() const { return folder() / "ca" / "ca.pem"; }

    // Points the backend's voice client at this fake, trusting its test CA.
    void point_backend_here() const {
        ::setenv("KAVRI_TTS_BASE_URL", base_url().c_str(), 1);
        ::setenv("KAVRI_TTS_CA_FILE", ca_file().c_str(), 1);
    }
    static void forget_backend_settings() {
        ::unsetenv("KAVRI_TTS_BASE_URL");
        ::unsetenv("KAVRI_TTS_CA_FILE");
    }

    // What the real service's base address is, with the fake's port.
    std::string base_url() const {
        return "https://127.0.0.1:" + std::to_string(port()) + "/consumer/speech/synthesize/readaloud";
    }

private:
    nlohmann::json certificate(const std::string& name) const {
        return {{"cert", (folder() / "ca" / (name + ".pem")).string()},
                {"key", (folder() / "ca" / (name + "-key.pem")).string()}};
    }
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
