// Transcript files of UserStatePersistenceStore.

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "Persistence/PersistedChatMessage.h"
#include "Persistence/UserStatePersistenceStore.h"
#include "Protocol/JsonReader.h"
#include "Seams/AtomicFile.h"
#include "Seams/FileAside.h"
#include "Seams/FolderLock.h"
#include "Seams/TextRules.h"

namespace mirel {

namespace {

using nlohmann::json;

// NAME_MAX of the usual Linux file systems, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;
// How much of a long or lossy key stays readable in its file name.
constexpr qsizetype kReadablePartBytes = 200;
// The longest suffix we add: ".jsonl".
constexpr qsizetype kSuffixBytes = 6;
// A sanity bound on one transcript file held in memory.
constexpr qint64 kMaxTranscriptBytes = 512LL * 1024 * 1024;

bool keepsCharacter(char32_t c) {
    return c == U'.' || c == U'-' || c == U'_' || QChar::isLetterOrNumber(c);
}

QString prefixWithinBytes(const QString& s, qsizetype maxBytes) {
    const auto bounds = text::graphemeBoundaries(s);
    qsizetype bytes = 0;
    qsizetype end = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const qsizetype n = QStringView(s).mid(bounds[i], bounds[i + 1] - bounds[i]).toUtf8().size();
        if (bytes + n > maxBytes) {
            break;
        }
        bytes += n;
        end = bounds[i + 1];
    }
    return s.left(end);
}

int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The file's bytes; nullopt when it is missing or cannot be read.
std::optional<QByteArray> tryRead(const QString& path) {
    try {
        return readFileCapped(path, kMaxTranscriptBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool pathExists(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

void removeQuietly(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
}

std::vector<QByteArray> nonEmptyLines(const QByteArray& bytes) {
    std::vector<QByteArray> out;
    for (const auto& piece : bytes.split('\n')) {
        if (!piece.isEmpty()) {
            out.push_back(piece);
        }
    }
    return out;
}

json parseLine(const QByteArray& line) {
    return parseJsonStrict(std::string_view(line.constData(), static_cast<size_t>(line.size())));
}

QByteArray compactLine(const json& value) {
    return QByteArray::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::strict));
}

QByteArray encodeMessage(const ChatMessage& m) {
    return compactLine(PersistedChatMessage::fromModel(m).toJson());
}

// The message of one line; nullopt for a line no load can read (not UTF-8,
// not JSON, not a message record).
std::optional<PersistedChatMessage> decodeLine(const QByteArray& line) {
    if (!text::decodeUtf8Strict(line)) {
        return std::nullopt;
    }
    try {
        return PersistedChatMessage::fromJson(parseLine(line));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The records of an older array file as lines; nullopt when it is no array.
std::optional<std::vector<QByteArray>> arrayFileLines(const QByteArray& bytes) {
    try {
        const json array = parseLine(bytes);
        if (!array.is_array()) {
            return std::nullopt;
        }
        std::vector<QByteArray> lines;
        for (const auto& record : array) {
            lines.push_back(compactLine(record));
        }
        return lines;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a load converts the older array file: an array of records that
// all decode.
bool arrayFileLoads(const QByteArray& bytes) {
    try {
        const json array = parseLine(bytes);
        if (!array.is_array()) {
            return false;
        }
        for (const auto& record : array) {
            (void)PersistedChatMessage::fromJson(record);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The file's lines from `older` on with the caller's `fresh` lines in place
// of the readable ones: a line no load could read was never shown to the
// caller, so it cannot have meant to drop it. Each such line stays byte for
// byte where it stood, after the nearest readable line before it that the
// caller still holds (or first, when there is none).
std::vector<QByteArray> mergeKeepingUnreadable(const std::vector<QByteArray>& disk, size_t older,
                                               const std::vector<ChatMessage>& messages,
                                               std::vector<QByteArray> fresh) {
    std::set<QString> held;
    for (const auto& m : messages) {
        held.insert(m.id);
    }
    std::vector<QByteArray> leading;
    std::multimap<QString, QByteArray> after;
    std::optional<QString> anchor;
    for (size_t i = older; i < disk.size(); ++i) {
        if (const auto record = decodeLine(disk[i])) {
            if (held.contains(record->id)) {
                anchor = record->id;
            }
        } else if (anchor) {
            after.emplace(*anchor, disk[i]);
        } else {
            leading.push_back(disk[i]);
        }
    }
    if (leading.empty() && after.empty()) {
        return fresh;
    }
    std::vector<QByteArray> out = std::move(leading);
    out.reserve(out.size() + fresh.size() + after.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        out.push_back(std::move(fresh[i]));
        // Only at the first line of an id the caller holds twice.
        const auto [from, to] = after.equal_range(messages[i].id);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
        }
        after.erase(from, to);
    }
    return out;
}

} // namespace

struct UserStatePersistenceStore::TranscriptNames {
    QString jsonl;
    QString json;
    // The names an earlier version used for a key whose name now differs.
    std::optional<QString> legacyJsonl;
    std::optional<QString> legacyJson;
};

QString UserStatePersistenceStore::safeFileName(const QString& key) {
    if (key.isEmpty()) {
        return QStringLiteral("default");
    }
    const auto bounds = text::graphemeBoundaries(key);
    QString out;
    out.reserve(key.size());
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView cluster = QStringView(key).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (keepsCharacter(text::firstScalar(cluster))) {
            out += cluster;
        } else {
            out += QLatin1Char('_');
        }
    }
    return out;
}

UserStatePersistenceStore::TranscriptNames
UserStatePersistenceStore::transcriptNames(const QString& key) const {
    const QString safe = safeFileName(key);
    const bool fits = safe.toUtf8().size() + kSuffixBytes <= kMaxFileNameBytes;
    const QString dir = transcriptsDirURL_ + QLatin1Char('/');
    if (safe == key && fits) {
        return {dir + safe + QStringLiteral(".jsonl"), dir + safe + QStringLiteral(".json"), std::nullopt,
                std::nullopt};
    }
    // "~" never survives the mapping, so these names cannot meet a plain one.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString base = prefixWithinBytes(safe, kReadablePartBytes) + QLatin1Char('~') + digest;
    TranscriptNames names{dir + base + QStringLiteral(".jsonl"), dir + base + QStringLiteral(".json"),
                          std::nullopt, std::nullopt};
    if (fits) {
        names.legacyJsonl = dir + safe + QStringLiteral(".jsonl");
        names.legacyJson = dir + safe + QStringLiteral(".json");
    }
    return names;
}

QString UserStatePersistenceStore::transcriptURL(const QString& key) const {
    return transcriptNames(key).jsonl;
}

void UserStatePersistenceStore::writeJsonl(const std::vector<QByteArray>& lines, const QString& path) const {
    ensureDirectory(transcriptsDirURL_, 0700);
    QByteArray bytes;
    qsizetype total = 0;
    for (const auto& l : lines) {
        total += l.size() + 1;
    }
    bytes.reserve(total);
    for (const auto& l : lines) {
        bytes += l;
        bytes += '\n';
    }
    writeAtomic0600(bytes, path);
}

TranscriptWindow UserStatePersistenceStore::decodeJsonlTranscript(const QByteArray& bytes,
                                                                  int64_t limit) const {
    // Decode from the end and stop once the window is full, so a load costs
    // the window, not the history. Bad lines inside the window (one that is
    // not UTF-8 among them) are skipped and reported in file order; the
    // lines around them load.
    const int64_t now = nowMs();
    const size_t keep = static_cast<size_t>(std::max<int64_t>(limit, 1));
    const std::vector<QByteArray> lines = nonEmptyLines(bytes);
    TranscriptWindow window;
    std::vector<qsizetype> badLineSizes;
    auto it = lines.rbegin();
    for (; it != lines.rend() && window.messages.size() < keep; ++it) {
        if (auto record = decodeLine(*it)) {
            window.messages.push_back(record->toModel(now));
        } else {
            badLineSizes.push_back(it->size());
        }
    }
    window.olderLines = static_cast<int64_t>(lines.rend() - it);
    for (auto bad = badLineSizes.rbegin(); bad != badLineSizes.rend(); ++bad) {
        emitCorrupt(QStringLiteral("transcript_line"), *bad);
    }
    std::reverse(window.messages.begin(), window.messages.end());
    return window;
}

std::vector<ChatMessage> UserStatePersistenceStore::loadTranscript(const QString& key,
                                                                   std::optional<int64_t> limit) const {
    return loadTranscriptWindow(key, limit).messages;
}

TranscriptWindow UserStatePersistenceStore::loadTranscriptWindow(const QString& key,
                                                                 std::optional<int64_t> limit) const {
    const int64_t effective = std::max<int64_t>(limit.value_or(maxMessagesPerSession_), 1);
    const TranscriptNames names = transcriptNames(key);

    for (const auto& path : {std::optional<QString>(names.jsonl), names.legacyJsonl}) {
        if (!path) {
            continue;
        }
        if (auto bytes = tryRead(*path)) {
            return decodeJsonlTranscript(*bytes, effective);
        }
    }

    for (const auto& path : {std::optional<QString>(names.json), names.legacyJson}) {
        if (!path) {
            continue;
        }
        auto bytes = tryRead(*path);
        if (!bytes) {
            continue;
        }
        std::vector<ChatMessage> messages;
        try {
            const json array = parseLine(*bytes);
            if (!array.is_array()) {
                throw JsonReadError("expected an array");
            }
            const int64_t now = nowMs();
            for (const auto& record : array) {
                messages.push_back(PersistedChatMessage::fromJson(record).toModel(now));
            }
        } catch (const std::exception&) {
            emitCorrupt(QStringLiteral("transcript"), bytes->size());
            return {};
        }
        // Convert once: the whole list goes to the ".jsonl" file, not only
        // the window returned. A save that got there first wins.
        try {
            std::vector<QByteArray> lines;
            lines.reserve(messages.size());
            for (const auto& m : messages) {
                lines.push_back(encodeMessage(m));
            }
            ensureDirectory(transcriptsDirURL_, 0700);
            FolderLock lock(transcriptsDirURL_);
            if (!pathExists(names.jsonl)) {
                writeJsonl(lines, names.jsonl);
                if (*path == names.json) {
                    removeQuietly(names.json);
                }
            }
        } catch (const std::exception&) {
            // The older file stays and is converted again next time.
        }
        TranscriptWindow window;
        if (messages.size() > static_cast<size_t>(effective)) {
            window.olderLines = static_cast<int64_t>(messages.size()) - effective;
            messages.erase(messages.begin(),
                           messages.begin() + static_cast<std::ptrdiff_t>(window.olderLines));
        }
        window.messages = std::move(messages);
        return window;
    }
    return {};
}

void UserStatePersistenceStore::saveTranscript(const std::vector<ChatMessage>& messages, const QString& key,
                                               int64_t olderLines) const {
    ensureDirectory(transcriptsDirURL_, 0700);
    std::vector<QByteArray> lines;
    lines.reserve(messages.size());
    for (const auto& m : messages) {
        lines.push_back(encodeMessage(m));
    }
    const TranscriptNames names = transcriptNames(key);
    {
        FolderLock lock(transcriptsDirURL_);
        // The file as a load reads it: the lines before the caller's window
        // stay unchanged, and so does every line inside it that no load
        // could read.
        std::vector<QByteArray> disk;
        bool found = false;
        for (const auto& path : {std::optional<QString>(names.jsonl), names.legacyJsonl}) {
            if (!path || !pathExists(*path)) {
                continue;
            }
            auto bytes = readFileCapped(*path, kMaxTranscriptBytes); // unreadable: refuse to overwrite
            disk = nonEmptyLines(bytes.value_or(QByteArray()));
            found = true;
            break;
        }
        for (const auto& path : {std::optional<QString>(names.json), names.legacyJson}) {
            if (found || olderLines <= 0 || !path) {
                continue;
            }
            auto bytes = tryRead(*path);
            if (!bytes) {
                continue;
            }
            found = true;
            disk = arrayFileLines(*bytes).value_or(std::vector<QByteArray>{});
        }
        const auto older =
            static_cast<size_t>(std::clamp<int64_t>(olderLines, 0, static_cast<int64_t>(disk.size())));
        std::vector<QByteArray> window = mergeKeepingUnreadable(disk, older, messages, std::move(lines));
        lines.assign(disk.begin(), disk.begin() + static_cast<std::ptrdiff_t>(older));
        lines.insert(lines.end(), std::make_move_iterator(window.begin()),
                     std::make_move_iterator(window.end()));
        // Every writer of the file holds this lock, so any temporary file of
        // it seen now was left by a writer that died.
        removeStaleTemporaries(names.jsonl);
        writeJsonl(lines, names.jsonl);
        // The older array file is superseded now; one that no load could
        // convert holds what was never shown, so it goes aside, not away.
        if (auto old = tryRead(names.json); old && !arrayFileLoads(*old)) {
            try {
                setFileAsideWithWarning(names.json, QStringLiteral("undecodable"), log_.sink().get(),
                                        log_.module());
            } catch (const std::exception&) {
                return; // it stays where it is, never removed
            }
        }
    }
    removeQuietly(names.json);
}

bool UserStatePersistenceStore::carryTranscriptOver(const QString& from, const QString& to) const {
    const TranscriptNames source = transcriptNames(from);
    const TranscriptNames target = transcriptNames(to);
    if (source.jsonl == target.jsonl) {
        return false;
    }
    const auto hasText = [](const QByteArray& line) { return !line.trimmed().isEmpty(); };
    // An older array file of the source becomes JSON Lines first.
    if (!pathExists(source.jsonl) && !(source.legacyJsonl && pathExists(*source.legacyJsonl))) {
        loadTranscriptWindow(from, 1);
    }
    if (!QFileInfo(transcriptsDirURL_).isDir()) {
        return false; // no transcript at all
    }
    FolderLock lock(transcriptsDirURL_);
    for (const auto& path : {std::optional<QString>(target.jsonl), target.legacyJsonl}) {
        if (!path || !pathExists(*path)) {
            continue;
        }
        const std::optional<QByteArray> bytes = tryRead(*path);
        if (!bytes) {
            return false; // unreadable: never written over
        }
        const std::vector<QByteArray> lines = nonEmptyLines(*bytes);
        if (std::any_of(lines.begin(), lines.end(), hasText)) {
            return false;
        }
    }
    for (const auto& path : {std::optional<QString>(target.json), target.legacyJson}) {
        if (path && pathExists(*path)) {
            return false; // an older file of its own, read on its first load
        }
    }
    std::vector<QByteArray> lines;
    for (const auto& path : {std::optional<QString>(source.jsonl), source.legacyJsonl}) {
        if (!path) {
            continue;
        }
        if (const std::optional<QByteArray> bytes = tryRead(*path)) {
            lines = nonEmptyLines(*bytes);
            break;
        }
    }
    std::erase_if(lines, [&](const QByteArray& line) { return !hasText(line); });
    if (lines.empty()) {
        return false;
    }
    removeStaleTemporaries(target.jsonl);
    writeJsonl(lines, target.jsonl);
    return true;
}

void UserStatePersistenceStore::deleteTranscript(const QString& key) const {
    const TranscriptNames names = transcriptNames(key);
    removeQuietly(names.jsonl);
    removeQuietly(names.json);
    if (names.legacyJsonl) {
        removeQuietly(*names.legacyJsonl);
    }
    if (names.legacyJson) {
        removeQuietly(*names.legacyJson);
    }
}

} // namespace mirel
