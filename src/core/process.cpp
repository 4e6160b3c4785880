#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "core/shutdown.hpp"

namespace kavri {

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

std::optional<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The file to execute: a name with a slash as it is, a bare name from the
// search path (done before fork, since the child may not allocate).
std::optional<std::string> resolve_program(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* file, char* const argv[], char* const envp[], int in_source, int out_fd,
                             int err_fd, int report_fd, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above took effect

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int in_fd = in_source >= 0 ? in_source : ::open("/dev/null", O_RDONLY);
    if (in_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
        const int error = errno;
        (void)!::write(report_fd, &error, sizeof error);
        ::_exit(127);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);

    // Nothing but the three standard streams and the report pipe (close-on-exec)
    // reaches the program. Errors are ignored: without close_range, O_CLOEXEC
    // on our own descriptors still does the job.
    const auto report = static_cast<unsigned>(report_fd);
    if (report > 3) ::syscall(SYS_close_range, 3u, report - 1, 0u);
    ::syscall(SYS_close_range, report + 1, ~0u, 0u);
    ::execve(file, argv, envp);
    const int error = errno;
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

// The children that running work (see shutdown.hpp) started and that run
// now, so that the program's end can end them. A pid leaves the set before
// it is reaped, so it is never killed after the system may have given it to
// another process.
struct WorkChildren {
    std::mutex mutex;
    std::set<pid_t> running;
    bool ending = false;
};

WorkChildren& work_children() {
    static auto* set = new WorkChildren;  // never destroyed: tasks may outlive main's statics
    return *set;
}

bool work_children_ending() {
    auto& set = work_children();
    std::lock_guard lock(set.mutex);
    return set.ending;
}

void track_child(pid_t pid) {
    auto& set = work_children();
    std::lock_guard lock(set.mutex);
    set.running.insert(pid);
    if (set.ending) ::kill(pid, SIGKILL);  // forked while the program began to close
}

void untrack_child(pid_t pid) {
    auto& set = work_children();
    std::lock_guard lock(set.mutex);
    set.running.erase(pid);
}

// Splits arriving output into lines.
class LineSplitter {
public:
    explicit LineSplitter(const LineHandler& on_line) : on_line_(on_line) {}

    void feed(std::string_view chunk) {
        pending_ += chunk;
        std::size_t start = 0;
        while (true) {
            const auto end = pending_.find('\n', start);
            if (end == std::string::npos) break;
            emit(std::string_view(pending_).substr(start, end - start));
            start = end + 1;
        }
        pending_.erase(0, start);
    }

    void finish() {
        if (!pending_.empty()) emit(pending_);
        pending_.clear();
    }

private:
    void emit(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        on_line_(line);
    }

    const LineHandler& on_line_;
    std::string pending_;
};

// This process's environment with the defaults it lacks (built before fork).
std::vector<std::string> child_environment(const EnvironmentDefaults& defaults) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : defaults) {
        if (std::getenv(name.c_str()) == nullptr) entries.push_back(name + "=" + value);
    }
    return entries;
}

Result<ProcessResult> run(const std::string& program, const std::vector<std::string>& args,
                          const LineHandler* on_line, const ChildSetup& setup) {
    const bool of_work = in_running_work();
    if (of_work && work_children_ending()) return fail(std::string(kProgramClosing));
    const auto file = resolve_program(program);
    if (!file) return fail(os_error_text(ENOENT));

    auto out = make_pipe();
    auto err = make_pipe();
    auto report = make_pipe();
    if (!out || !err || !report) return fail(os_error_text(errno));

    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto environment_storage = child_environment(setup.environment);
    std::vector<char*> envp;
    for (auto& entry : environment_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return fail(os_error_text(errno));
    if (pid == 0) {
        exec_child(file->c_str(), argv.data(), envp.data(), setup.input_fd, out->write.get(), err->write.get(), report->write.get(), parent);
    }

    if (of_work) track_child(pid);
    out->write.reset();
    err->write.reset();
    report->write.reset();

    // The child reports why exec failed through the report pipe; a clean exec closes it empty.
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(report->read.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);

    ProcessResult result;
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        if (of_work) untrack_child(pid);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fail(os_error_text(exec_error));
    }
    if (setup.on_start) setup.on_start(pid);

    std::optional<LineSplitter> lines;
    if (on_line) lines.emplace(*on_line);

    pollfd fds[2] = {{out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}};
    int open_streams = 2;
    char buffer[65536];
    int read_error = 0;
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            read_error = errno;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                if (n < 0) read_error = errno;
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open_streams;
                continue;
            }
            const std::string_view chunk(buffer, static_cast<std::size_t>(n));
            if (i == 1) {
                result.err += chunk;
            } else if (lines) {
                lines->feed(chunk);
            } else {
                result.out += chunk;
            }
        }
    }
    if (lines) lines->finish();

    if (read_error != 0) ::kill(pid, SIGKILL);  // nobody reads it any more: do not leave it blocked
    if (of_work) untrack_child(pid);
    if (setup.on_exit) setup.on_exit();
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) return fail(os_error_text(errno));
    if (read_error != 0) return fail(os_error_text(read_error));

    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

Result<ProcessResult> run_process(const std::string& program, const std::vector<std::string>& args) {
    return run(program, args, nullptr, ChildSetup{});
}

Result<ProcessResult> run_process_lines(const std::string& program, const std::vector<std::string>& args,
                                        const LineHandler& on_line, const ChildSetup& setup) {
    return run(program, args, &on_line, setup);
}

void end_work_children() {
    auto& set = work_children();
    std::lock_guard lock(set.mutex);
    set.ending = true;
    for (const pid_t pid : set.running) ::kill(pid, SIGKILL);
}

Result<std::string> read_whole_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error_text(errno));
    std::string bytes;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(os_error_text(errno));
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<Done> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return Done{};
}

Result<Done> write_all_to_pipe(int fd, std::string_view bytes) {
    // SIGPIPE blocked on this thread while it writes; one raised by a write
    // to a pipe nobody reads is taken back before the mask is restored.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    auto written = write_all(fd, bytes);
    if (!written && !was_pending) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

}  // namespace kavri
