#include "Credentials/QexCredentialStore.h"

#include <stdexcept>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "Logging/LogRedactor.h"
#include "Seams/AtomicFile.h"
#include "Seams/FolderLock.h"
#include "Protocol/MirelErrorCode.h"
#include "Seams/TextRules.h"

namespace mirel {

namespace {

// A key file is a few lines; a larger file is not one we should load whole.
constexpr qint64 kMaxKeyFileBytes = 1024 * 1024;

const QRegularExpression& headerPattern() {
    static const QRegularExpression re(QStringLiteral("^refs:\\s*(?:#.*)?$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& blockEndPattern() {
    static const QRegularExpression re(QStringLiteral("^[^\\s#]"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Blanks are spaces, tabs and the other space separators; line breaks are not.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) {
        ++b;
    }
    while (e > b && isBlank(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

QString unescapeDoubleQuoted(const QString& inner) {
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c == QLatin1Char('\\') && i + 1 < inner.size() &&
            (inner[i + 1] == QLatin1Char('\\') || inner[i + 1] == QLatin1Char('"'))) {
            out.append(inner[++i]);
        } else {
            out.append(c);
        }
    }
    return out;
}

QString escapeForWriting(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return out;
}

QString entryLine(const QString& name, const QString& value) {
    return QStringLiteral("  ") + name + QStringLiteral(": \"") + escapeForWriting(value) + QLatin1Char('"');
}

// The file as lines, with the positions of its refs entries, so that a
// change can rewrite single lines and leave all others as they were.
struct KeyFileDocument {
    QStringList lines; // without the empty piece after a final line feed
    struct Located {
        qsizetype line;
        CredentialEntry entry;
    };
    std::vector<Located> entries;
    qsizetype lastHeader = -1;

    static KeyFileDocument parse(const QString& text) {
        KeyFileDocument doc;
        doc.lines = text.split(QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n')) || text.isEmpty()) {
            doc.lines.removeLast();
        }
        bool inBlock = false;
        for (qsizetype i = 0; i < doc.lines.size(); ++i) {
            const QString& line = doc.lines[i];
            if (headerPattern().match(line).hasMatch()) {
                inBlock = true;
                doc.lastHeader = i;
                continue;
            }
            if (!inBlock) {
                continue;
            }
            if (blockEndPattern().match(line).hasMatch()) {
                inBlock = false;
                continue;
            }
            const QString trimmed = trimBlanks(line);
            // A commented-out entry ("  # NAME: value") is a comment, not an
            // entry whose name starts with "#".
            if (trimmed.startsWith(QLatin1Char('#'))) {
                continue;
            }
            const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
            if (colon < 0) {
                continue;
            }
            const QString name = trimBlanks(trimmed.left(colon));
            QString value = trimBlanks(trimmed.mid(colon + 1));
            if (name.isEmpty() || value.isEmpty() || value.startsWith(QLatin1Char('#'))) {
                continue;
            }
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
                value = unescapeDoubleQuoted(value.mid(1, value.size() - 2));
            } else if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) &&
                       value.endsWith(QLatin1Char('\''))) {
                value = value.mid(1, value.size() - 2);
            }
            doc.entries.push_back({i, {name, value}});
        }
        return doc;
    }

    const CredentialEntry* first(const QString& name) const {
        for (const auto& e : entries) {
            if (e.entry.name == name) {
                return &e.entry;
            }
        }
        return nullptr;
    }

    QString text() const {
        QString out;
        for (const auto& line : lines) {
            out += line;
            out += QLatin1Char('\n');
        }
        return out;
    }
};

bool hasControlCharacter(const QString& s) {
    for (QChar c : s) {
        const auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line ||
            cat == QChar::Separator_Paragraph) {
            return true;
        }
    }
    return false;
}

QString timestamp(const std::shared_ptr<SyncClock>& clock) {
    if (!clock) {
        return logTimestampNow();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace

QString QexCredentialStore::defaultURL() {
    return QDir::homePath() + QStringLiteral("/.qex/.credentials.yaml");
}

QexCredentialStore::QexCredentialStore(QString credentialsURL, QString keyName,
                                       std::shared_ptr<LogSink> logger, std::shared_ptr<SyncClock> clock)
    : credentialsURL_(std::move(credentialsURL)), keyName_(std::move(keyName)), logger_(std::move(logger)),
      clock_(std::move(clock)) {}

std::vector<CredentialEntry> QexCredentialStore::parseRefs(const QString& text) {
    std::vector<CredentialEntry> out;
    for (auto& e : KeyFileDocument::parse(text).entries) {
        out.push_back(std::move(e.entry));
    }
    return out;
}

QString QexCredentialStore::maskedPreview(const QString& value) {
    if (text::graphemeCount(value) <= 7) {
        return QStringLiteral("…");
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    finder.toEnd();
    qsizetype start = value.size();
    for (int i = 0; i < 4; ++i) {
        start = finder.toPreviousBoundary();
    }
    return QStringLiteral("...") + value.mid(start);
}

std::optional<QString> QexCredentialStore::scanTarnwellApiKey(const QString& text) {
    static const QString prefix = QStringLiteral("TARNWELL_API_KEY:");
    bool inBlock = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (headerPattern().match(line).hasMatch()) {
            inBlock = true;
            continue;
        }
        if (!inBlock || blockEndPattern().match(line).hasMatch()) {
            inBlock = false;
            continue;
        }
        const QString trimmed = trimBlanks(line);
        if (!trimmed.startsWith(prefix)) {
            continue;
        }
        QString value = trimBlanks(trimmed.mid(prefix.size()));
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        if (value.isEmpty()) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

std::optional<QString> QexCredentialStore::readTarnwellApiKey() {
    try {
        const auto bytes = readFileCapped(defaultURL(), kMaxKeyFileBytes);
        if (!bytes) {
            return std::nullopt;
        }
        const auto text = text::decodeUtf8Strict(*bytes);
        return text ? scanTarnwellApiKey(*text) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> QexCredentialStore::readText() const {
    auto bytes = readFileCapped(credentialsURL_, kMaxKeyFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    auto text = text::decodeUtf8Strict(*bytes);
    if (!text) {
        throw std::runtime_error("not UTF-8 text: " + credentialsURL_.toStdString());
    }
    return text;
}

void QexCredentialStore::writeText(const QString& text) const {
    removeStaleTemporaries(credentialsURL_); // callers hold the folder lock
    writeFileAtomically(credentialsURL_, text.toUtf8(), 0600);
}

void QexCredentialStore::emit(const QString& level, const QString& event, const QString& configured,
                              const QString& reason) const {
    if (!logger_) {
        return;
    }
    LogFields fields{{QStringLiteral("configured"), configured}, {QStringLiteral("reason"), reason}};
    logger_->emit(LogEvent{timestamp(clock_), level, QStringLiteral("credentials"), event,
                           LogRedactor::sanitize(fields)});
}

CredentialStatus QexCredentialStore::status() const {
    std::optional<QString> text;
    try {
        text = readText();
    } catch (const std::exception&) {
        emit(QStringLiteral("WARN"), QStringLiteral("read_failed"), QStringLiteral("false"),
             QStringLiteral("unreadable"));
        return {};
    }
    if (!text) {
        return {};
    }
    const auto doc = KeyFileDocument::parse(*text);
    const CredentialEntry* entry = doc.first(keyName_);
    if (!entry || entry->value.isEmpty()) {
        return {};
    }
    return {true, maskedPreview(entry->value)};
}

std::optional<QString> QexCredentialStore::readValue() const {
    try {
        auto text = readText();
        if (!text) {
            return std::nullopt;
        }
        const auto doc = KeyFileDocument::parse(*text);
        const CredentialEntry* entry = doc.first(keyName_);
        if (!entry || entry->value.isEmpty()) {
            return std::nullopt;
        }
        return entry->value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void QexCredentialStore::save(const QString& apiKey) const {
    const QString key = text::trimmedWhitespaceAndNewlines(apiKey);
    if (key.isEmpty()) {
        emit(QStringLiteral("WARN"), QStringLiteral("saved"), QStringLiteral("false"),
             QStringLiteral("empty_key"));
        throw MirelError(MirelErrorCode::invalidParams, "empty key");
    }
    // A line break inside the value would end the entry line and spill the
    // rest of the key into the file as lines of their own.
    if (hasControlCharacter(key)) {
        emit(QStringLiteral("WARN"), QStringLiteral("saved"), QStringLiteral("false"),
             QStringLiteral("invalid_key"));
        throw MirelError(MirelErrorCode::invalidParams, "key holds a control character");
    }
    const QString folder = QFileInfo(credentialsURL_).absolutePath();
    ensureDirectory(folder, 0700);
    {
        FolderLock lock(folder);
        auto doc = KeyFileDocument::parse(readText().value_or(QString()));
        const QString line = entryLine(keyName_, key);
        auto it = std::find_if(doc.entries.begin(), doc.entries.end(),
                               [&](const auto& e) { return e.entry.name == keyName_; });
        if (it != doc.entries.end()) {
            doc.lines[it->line] = line;
        } else if (!doc.entries.empty()) {
            doc.lines.insert(doc.entries.back().line + 1, line);
        } else if (doc.lastHeader >= 0) {
            doc.lines.insert(doc.lastHeader + 1, line);
        } else {
            doc.lines.append(QStringLiteral("refs:"));
            doc.lines.append(line);
        }
        writeText(doc.text());
    }
    emit(QStringLiteral("INFO"), QStringLiteral("saved"), QStringLiteral("true"), QStringLiteral("ok"));
}

void QexCredentialStore::clear() const {
    const QString folder = QFileInfo(credentialsURL_).absolutePath();
    ensureDirectory(folder, 0700);
    {
        FolderLock lock(folder);
        auto text = readText();
        if (!text) {
            writeText(QStringLiteral("refs:\n"));
        } else {
            auto doc = KeyFileDocument::parse(*text);
            // From the bottom up, so earlier line numbers stay valid.
            for (auto it = doc.entries.rbegin(); it != doc.entries.rend(); ++it) {
                if (it->entry.name == keyName_) {
                    doc.lines.removeAt(it->line);
                }
            }
            writeText(doc.text());
        }
    }
    emit(QStringLiteral("INFO"), QStringLiteral("cleared"), QStringLiteral("false"), QStringLiteral("ok"));
}

} // namespace mirel
