#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TempDir.h"

extern char** environ;

namespace mirel::testing {

namespace {
std::string tempLogPath(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mchild-" + tag + "-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::close(fd);
    return tmpl;
}
} // namespace

ChildProcess::ChildProcess(Options options) : opts_(std::move(options)) {
    if (opts_.argv.empty()) {
        throw std::invalid_argument("ChildProcess needs an argv");
    }
    if (opts_.stdoutPath.empty()) {
        opts_.stdoutPath = tempLogPath("out");
    }
    if (opts_.stderrPath.empty()) {
        opts_.stderrPath = tempLogPath("err");
    }

    // Build the environment before fork: the child only execs.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos) {
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& [k, v] : opts_.env) {
        if (v) {
            env[k] = *v;
        } else {
            env.erase(k);
        }
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) {
        envStrings.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : opts_.argv) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int outFd = ::open(opts_.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFd = ::open(opts_.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0) {
        throw std::runtime_error("cannot open child output files");
    }

    // What the child reads on descriptor 3: a pipe filled (and closed for
    // writing) before the child starts.
    int inputFd = -1;
    if (opts_.descriptor3Input) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make the input pipe");
        }
        const std::string& text = *opts_.descriptor3Input;
        if (text.size() > 4096 ||
            ::write(p[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("cannot fill the input pipe");
        }
        ::close(p[1]);
        inputFd = p[0];
    }

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        if (opts_.newProcessGroup) {
            ::setpgid(0, 0);
        }
        int nullFd = ::open("/dev/null", O_RDONLY);
        ::dup2(nullFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // The child starts with these three alone (and the input pipe as 3):
        // nothing the test (or whatever runs the test) holds open leaks into it.
        int firstClosed = 3;
        if (inputFd >= 0) {
            if (inputFd == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(inputFd, 3);
            }
            firstClosed = 4;
        }
        ::close_range(firstClosed, ~0U, 0);
        if (!opts_.workingDirectory.empty() && ::chdir(opts_.workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (opts_.newProcessGroup) {
        ::setpgid(pid_, pid_);
    }
    ::close(outFd);
    ::close(errFd);
    if (inputFd >= 0) {
        ::close(inputFd);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill();
    }
    std::error_code ec;
    std::filesystem::remove(opts_.stdoutPath, ec);
    std::filesystem::remove(opts_.stderrPath, ec);
}

bool ChildProcess::running() {
    if (status_) {
        return false;
    }
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, sig);
    }
}

void ChildProcess::kill() {
    if (pid_ <= 0 || status_) {
        return;
    }
    if (opts_.newProcessGroup) {
        ::kill(-pid_, SIGKILL);
    }
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string ChildProcess::stdoutText() const {
    return readFile(opts_.stdoutPath);
}
std::string ChildProcess::stderrText() const {
    return readFile(opts_.stderrPath);
}

bool waitForPath(const std::string& path, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    struct stat st {};
    while (::lstat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace mirel::testing
