#include "Terminal/TerminalPathLinkResolver.h"

#include <QDir>
#include <QFileInfo>

#include "Logging/ComponentLogger.h"

namespace mirel {

TerminalPathFileProbe TerminalPathFileProbe::fileSystem() {
    return {[](const QUrl& url) {
        const QFileInfo info(url.toLocalFile());
        return Answer{info.exists(), info.isDir()};
    }};
}

namespace TerminalPathLinkResolver {

namespace {

bool isPathChar(QChar c) {
    return c.isLetterOrNumber() || QStringLiteral("/._~+-:").contains(c);
}

bool isQuote(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`');
}

// A quoted span on this line that contains the column.
std::optional<QString> quotedAround(const QString& line, int column) {
    for (qsizetype open = 0; open < line.size(); ++open) {
        if (!isQuote(line[open])) {
            continue;
        }
        const qsizetype close = line.indexOf(line[open], open + 1);
        if (close < 0) {
            return std::nullopt;
        }
        if (column > open && column < close) {
            return line.mid(open + 1, close - open - 1);
        }
        open = close;
    }
    return std::nullopt;
}

QString stripPunctuation(QString t) {
    static const QString leading = QStringLiteral("([{<\"'`,;!?");
    static const QString trailing = QStringLiteral(")]}>\"'`,;!?.:");
    while (!t.isEmpty() && leading.contains(t.front())) {
        t.remove(0, 1);
    }
    while (!t.isEmpty() && trailing.contains(t.back())) {
        // Keep a name that ends in dots only when nothing else is left ("..").
        if (t.back() == QLatin1Char('.') && (t == QLatin1String(".") || t == QLatin1String(".."))) {
            break;
        }
        t.chop(1);
    }
    return t;
}

bool isAllDigits(const QString& s) {
    if (s.isEmpty() || s.size() > 9) {
        return false;
    }
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<ParsedToken> tokenAt(const QString& line, int column) {
    if (column < 0 || column >= line.size()) {
        return std::nullopt;
    }
    QString token;
    if (auto quoted = quotedAround(line, column)) {
        token = quoted->trimmed();
    } else {
        if (!isPathChar(line[column])) {
            return std::nullopt;
        }
        qsizetype b = column, e = column + 1;
        while (b > 0 && isPathChar(line[b - 1])) {
            --b;
        }
        while (e < line.size() && isPathChar(line[e])) {
            ++e;
        }
        token = line.mid(b, e - b);
    }
    token = stripPunctuation(token);
    if (token.isEmpty() || token.contains(QLatin1String("://"))) {
        return std::nullopt;
    }

    ParsedToken out;
    // "path:12" or "path:12:5"
    const QStringList parts = token.split(QLatin1Char(':'));
    if (parts.size() >= 3 && isAllDigits(parts[parts.size() - 1]) && isAllDigits(parts[parts.size() - 2])) {
        out.line = parts[parts.size() - 2].toInt();
        out.column = parts[parts.size() - 1].toInt();
        token.chop(parts[parts.size() - 1].size() + parts[parts.size() - 2].size() + 2);
    } else if (parts.size() >= 2 && isAllDigits(parts.back())) {
        out.line = parts.back().toInt();
        token.chop(parts.back().size() + 1);
    }
    if (token.isEmpty()) {
        return std::nullopt;
    }
    out.path = token;
    return out;
}

TerminalPathAction resolve(const QString& line, int column, const QUrl& workingDirectory,
                           const QString& homeDirectory, const TerminalPathFileProbe& probe,
                           const std::shared_ptr<LogSink>& logger) {
    const ComponentLogger log(logger, QStringLiteral("ui.terminal"));
    auto miss = [&] {
        log.debug(QStringLiteral("terminal.path_link.miss"));
        return TerminalPathAction::none();
    };
    const auto token = tokenAt(line, column);
    if (!token) {
        return miss();
    }
    QString path = token->path;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        path = homeDirectory + path.mid(1);
    } else if (path.startsWith(QLatin1Char('~'))) {
        // "~user" forms are not expanded; treat as a relative name.
        path = workingDirectory.toLocalFile() + QLatin1Char('/') + path;
    } else if (!path.startsWith(QLatin1Char('/'))) {
        path = workingDirectory.toLocalFile() + QLatin1Char('/') + path;
    }
    path = QDir::cleanPath(path);
    const QUrl url = QUrl::fromLocalFile(path);
    const auto answer = probe.fileExists ? probe.fileExists(url) : TerminalPathFileProbe::Answer{};
    if (!answer.exists) {
        return miss();
    }
    if (answer.isDirectory) {
        log.info(QStringLiteral("terminal.path_link.opened"),
                 {{QStringLiteral("kind"), QStringLiteral("dir")},
                  {QStringLiteral("hasLine"), QStringLiteral("false")}});
        return TerminalPathAction::revealDirectory(url);
    }
    log.info(QStringLiteral("terminal.path_link.opened"),
             {{QStringLiteral("kind"), QStringLiteral("file")},
              {QStringLiteral("hasLine"), token->line ? QStringLiteral("true") : QStringLiteral("false")}});
    return TerminalPathAction::openFile(url, token->line, token->column);
}

} // namespace TerminalPathLinkResolver

} // namespace mirel
