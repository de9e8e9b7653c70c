#pragma once

#include <utility>
#include <vector>

#include <sys/types.h>

#include <QByteArray>

#include "Seams/ExecVectors.h"

namespace mirel {

// How one child process starts. Every child the app starts goes through
// spawnChild(): it uses posix_spawn, so the app's large process is never
// copied by fork, and the child starts with an empty signal mask, every
// signal at its default disposition and only the descriptors named here.
struct ChildSpawnOptions {
    enum class Group {
        inherit,    // stays in the app's process group
        ownGroup,   // leads a process group of its own
        ownSession, // leads a session of its own (no controlling terminal)
    };

    // The program to run (argv[0] of the vectors is only what it sees).
    QByteArray path;
    // Descriptors of the child: {child descriptor, descriptor of this
    // process}. Any descriptor not named here is closed in the child.
    std::vector<std::pair<int, int>> descriptors;
    // A terminal (path of its other side) that becomes the child's
    // controlling terminal and its standard input, output and error; the
    // child then leads a session of its own.
    QByteArray terminal;
    // The child's working folder; empty keeps this process's.
    QByteArray directory;
    Group group = Group::inherit;
};

// Starts the child and returns its process id; the caller reaps it. Throws
// std::system_error with the reason the child could not be started (the
// program or the working folder not usable, no resources), in which case no
// child is left behind.
pid_t spawnChild(const ExecVectors& exec, const ChildSpawnOptions& options);

} // namespace mirel
