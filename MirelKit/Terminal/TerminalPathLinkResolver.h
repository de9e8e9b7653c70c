#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QUrl>

#include "Seams/LogEvent.h"

namespace mirel {

struct TerminalPathAction {
    enum class Kind { openFile, revealDirectory, none };
    Kind kind = Kind::none;
    QUrl url;
    std::optional<int> line;
    std::optional<int> column;

    static TerminalPathAction openFile(QUrl url, std::optional<int> line, std::optional<int> column) {
        return {Kind::openFile, std::move(url), line, column};
    }
    static TerminalPathAction revealDirectory(QUrl url) {
        return {Kind::revealDirectory, std::move(url), {}, {}};
    }
    static TerminalPathAction none() { return {}; }
    friend bool operator==(const TerminalPathAction&, const TerminalPathAction&) = default;
};

struct TerminalPathFileProbe {
    struct Answer {
        bool exists = false;
        bool isDirectory = false;
    };
    std::function<Answer(const QUrl&)> fileExists;

    // Asks the file system (following links, as opening would).
    static TerminalPathFileProbe fileSystem();
};

// Turns the word under a click in terminal text into a file to open or a
// folder to reveal. The column is a 0-based index into the line's UTF-16
// text. A quoted token ("…", '…' or `…`) around the column wins; otherwise
// the run of letters, digits and "/._~+-:" around it. Brackets and sentence
// punctuation around the token are stripped; a trailing ":line" or
// ":line:column" is split off. "~" and "~/…" are taken from the home folder,
// "/…" as absolute, anything else from the working directory. Text holding
// "://" is never a path.
namespace TerminalPathLinkResolver {

TerminalPathAction resolve(const QString& line, int column, const QUrl& workingDirectory,
                           const QString& homeDirectory, const TerminalPathFileProbe& probe,
                           const std::shared_ptr<LogSink>& logger = nullptr);

struct ParsedToken {
    QString path; // before standardising
    std::optional<int> line;
    std::optional<int> column;
};
// The token step alone (no file system), for tests and callers that probe
// differently.
std::optional<ParsedToken> tokenAt(const QString& line, int column);

} // namespace TerminalPathLinkResolver

} // namespace mirel
