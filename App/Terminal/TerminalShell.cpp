#include "Terminal/TerminalShell.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

extern char** environ;

namespace mirel::app::TerminalShell {

namespace {

bool isExecutable(const QString& path) {
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), X_OK) == 0 &&
           QFileInfo(path).isFile();
}

} // namespace

QString loginShellPath() {
    const QString zsh = QStringLiteral("/bin/zsh");
    if (isExecutable(zsh)) {
        return zsh;
    }
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_shell) {
        const QString shell = QFile::decodeName(account->pw_shell);
        if (isExecutable(shell)) {
            return shell;
        }
    }
    const QString fromEnvironment = qEnvironmentVariable("SHELL");
    if (isExecutable(fromEnvironment)) {
        return fromEnvironment;
    }
    return QStringLiteral("/bin/sh");
}

QByteArrayList environment() {
    const QByteArray term = QByteArrayLiteral("TERM=xterm-256color");
    QByteArrayList out;
    bool hasTerm = false;
    for (char** e = environ; e && *e; ++e) {
        QByteArray entry(*e);
        if (entry.startsWith("TERM=")) {
            if (hasTerm) {
                continue;
            }
            entry = term;
            hasTerm = true;
        }
        out << entry;
    }
    if (!hasTerm) {
        out << term;
    }
    return out;
}

PtyProcess::Spec loginShell(const QString& workingDirectory) {
    PtyProcess::Spec spec;
    spec.executable = loginShellPath();
    spec.processName = QFileInfo(spec.executable).fileName();
    spec.arguments = {QStringLiteral("-l")};
    spec.environment = environment();
    spec.currentDirectory = workingDirectory;
    return spec;
}

} // namespace mirel::app::TerminalShell
