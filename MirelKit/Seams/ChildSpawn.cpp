#include "Seams/ChildSpawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <system_error>
#include <unistd.h>

namespace mirel {

namespace {

// Closes what it holds when the spawn is done, whichever way it ends.
struct SpawnParts {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    std::vector<int> copies;
    bool haveActions = false;
    bool haveAttributes = false;

    ~SpawnParts() {
        if (haveActions) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (haveAttributes) {
            posix_spawnattr_destroy(&attributes);
        }
        for (int fd : copies) {
            ::close(fd);
        }
    }
};

void check(int result, const char* what) {
    if (result != 0) {
        throw std::system_error(result, std::generic_category(), what);
    }
}

} // namespace

pid_t spawnChild(const ExecVectors& exec, const ChildSpawnOptions& options) {
    SpawnParts parts;
    check(posix_spawn_file_actions_init(&parts.actions), "cannot prepare a child process");
    parts.haveActions = true;
    check(posix_spawnattr_init(&parts.attributes), "cannot prepare a child process");
    parts.haveAttributes = true;

    int highestTarget = 2;
    for (const auto& [target, source] : options.descriptors) {
        highestTarget = std::max(highestTarget, target);
    }
    // Every source is first copied above every target: a dup2 onto itself
    // would keep its close-on-exec flag, and a source that is also another
    // entry's target would be overwritten before it is read.
    std::vector<std::pair<int, int>> moves;
    for (const auto& [target, source] : options.descriptors) {
        const int copy = ::fcntl(source, F_DUPFD_CLOEXEC, highestTarget + 1);
        if (copy < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot prepare a child process");
        }
        parts.copies.push_back(copy);
        moves.emplace_back(target, copy);
    }
    if (!options.terminal.isEmpty()) {
        // Opened after the new session began: a session leader without a
        // controlling terminal acquires the first terminal it opens.
        check(posix_spawn_file_actions_addopen(&parts.actions, 0, options.terminal.constData(), O_RDWR, 0),
              "cannot prepare a child process");
        check(posix_spawn_file_actions_adddup2(&parts.actions, 0, 1), "cannot prepare a child process");
        check(posix_spawn_file_actions_adddup2(&parts.actions, 0, 2), "cannot prepare a child process");
    }
    for (const auto& [target, copy] : moves) {
        check(posix_spawn_file_actions_adddup2(&parts.actions, copy, target),
              "cannot prepare a child process");
    }
    // Nothing else of this process's descriptors reaches the child.
    check(posix_spawn_file_actions_addclosefrom_np(&parts.actions, highestTarget + 1),
          "cannot prepare a child process");
    if (!options.directory.isEmpty()) {
        check(posix_spawn_file_actions_addchdir_np(&parts.actions, options.directory.constData()),
              "cannot prepare a child process");
    }

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    check(posix_spawnattr_setsigmask(&parts.attributes, &none), "cannot prepare a child process");
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    check(posix_spawnattr_setsigdefault(&parts.attributes, &all), "cannot prepare a child process");
    if (!options.terminal.isEmpty() || options.group == ChildSpawnOptions::Group::ownSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.group == ChildSpawnOptions::Group::ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        check(posix_spawnattr_setpgroup(&parts.attributes, 0), "cannot prepare a child process");
    }
    check(posix_spawnattr_setflags(&parts.attributes, flags), "cannot prepare a child process");

    // posix_spawn returns only once the child has either become the program
    // or failed to (its reason is the result), so a failure leaves no child.
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, options.path.constData(), &parts.actions, &parts.attributes,
                                     exec.argv(), exec.envp());
    if (result != 0) {
        throw std::system_error(result, std::generic_category(),
                                "cannot start " + options.path.toStdString());
    }
    return pid;
}

} // namespace mirel
