#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include "Chat/ChatMessage.h"
#include "Logging/ComponentLogger.h"
#include "Seams/LogEvent.h"

namespace mirel {

// One row of "workspaces.json".
struct PersistedWorkspaceEntry {
    QString id;
    QString name; // the name "bot-workspaces.json" refers to
    QString path;

    friend bool operator==(const PersistedWorkspaceEntry&, const PersistedWorkspaceEntry&) = default;
};

// The content of "bot-tags.json".
struct PersistedBotTagsState {
    std::vector<QString> customTags;
    std::map<QString, std::vector<QString>> botTags;

    friend bool operator==(const PersistedBotTagsState&, const PersistedBotTagsState&) = default;
};

// One tab of the right-hand inspector; `kind` is stored as given.
struct PersistedInspectorTab {
    QString id;
    QString kind;
    QString title;
    std::optional<QString> fileID;

    friend bool operator==(const PersistedInspectorTab&, const PersistedInspectorTab&) = default;
};

// The content of "ui-state.json". Every key may be missing on reading and
// then takes the default below.
struct PersistedUIState {
    std::vector<QString> openFileIDs;
    std::optional<QString> selectedFileID;
    std::vector<QString> expandedIDs;
    std::vector<PersistedInspectorTab> inspectorTabs;
    QString activeInspectorID;
    QString previewMode = QStringLiteral("rendered");
    std::map<QString, QString> acknowledgedMessageIDByBot;
    // The bots pinned for quick switching, in order, and the bot shown; a
    // file written before they were kept has neither.
    std::vector<QString> pinnedBotIDs;
    std::optional<QString> currentBotID;

    friend bool operator==(const PersistedUIState&, const PersistedUIState&) = default;
};

// The application's own state files under one base folder (~/.mirel): the
// panel state, the five older per-kind roster files and the transcripts
// folder. Reads and writes whole files when asked and keeps no data between
// calls, so several stores on one folder behave as one.
//
// Loads never fail and never change a file: a missing file reads as the
// empty value of its kind, an undecodable one too after one WARN
// "state.store" "state.corrupt" {"kind", "bytes"}. Saves replace the file
// atomically, owner-only (0600) from its first byte, in a 0700 folder, and
// throw std::runtime_error with the system's reason on failure (the old file
// then stays as it was). A save never replaces a file a load could not
// read: that file is first renamed aside beside it ("<name>.corrupt-" and
// the UTC time) with a WARN "state.set_aside" {"file", "movedTo", "reason"}.
// What a load gives of a transcript: its last messages and how many lines of
// the file come before them.
struct TranscriptWindow {
    std::vector<ChatMessage> messages;
    int64_t olderLines = 0;
};

class UserStatePersistenceStore final {
public:
    UserStatePersistenceStore(const QString& baseDir, int64_t maxMessagesPerSession,
                              std::shared_ptr<LogSink> logger = nullptr);

    const QString& baseDir() const { return baseDir_; }
    const QString& workspacesFileURL() const { return workspacesFileURL_; }
    const QString& botNamesFileURL() const { return botNamesFileURL_; }
    const QString& botColorsFileURL() const { return botColorsFileURL_; }
    const QString& botTagsFileURL() const { return botTagsFileURL_; }
    const QString& botWorkspacesFileURL() const { return botWorkspacesFileURL_; }
    const QString& uiStateFileURL() const { return uiStateFileURL_; }
    const QString& transcriptsDirURL() const { return transcriptsDirURL_; }
    int64_t maxMessagesPerSession() const { return maxMessagesPerSession_; }

    std::vector<PersistedWorkspaceEntry> loadWorkspaces() const;
    void saveWorkspaces(const std::vector<PersistedWorkspaceEntry>& entries) const;
    std::map<QString, QString> loadBotNames() const;
    void saveBotNames(const std::map<QString, QString>& names) const;
    std::map<QString, QString> loadBotColors() const;
    void saveBotColors(const std::map<QString, QString>& colors) const;
    PersistedBotTagsState loadBotTags() const;
    void saveBotTags(const PersistedBotTagsState& tags) const;
    std::map<QString, QString> loadBotWorkspaces() const;
    void saveBotWorkspaces(const std::map<QString, QString>& workspaces) const;
    std::optional<PersistedUIState> loadUIState() const;
    void saveUIState(const PersistedUIState& state) const;

    // Transcripts: one JSON Lines file per transcript key in
    // transcriptsDirURL(), one message per line, oldest first; an older form
    // (one JSON array per ".json" file) is read and converted on first use.
    //
    // The ".jsonl" file of `key`; touches no file. A key that maps to its
    // safe file name unchanged keeps that name; a key that loses characters
    // in the mapping (so two keys could share a name) or whose name would be
    // too long for the file system gets the readable part plus "~" and a
    // digest of the exact key. Files written under the earlier lossy names
    // are still found by load and removed by delete.
    QString transcriptURL(const QString& key) const;
    // The last `limit` (default maxMessagesPerSession(), at least 1)
    // messages of the key's transcript, oldest first. Never fails: what
    // cannot be read is skipped after a "transcript" or "transcript_line"
    // warning.
    std::vector<ChatMessage> loadTranscript(const QString& key,
                                            std::optional<int64_t> limit = std::nullopt) const;
    // The same, with the number of lines of the file that lie before the
    // returned window (history the caller is not given).
    TranscriptWindow loadTranscriptWindow(const QString& key,
                                          std::optional<int64_t> limit = std::nullopt) const;
    // Replaces the key's transcript with exactly `messages`, after the first
    // `olderLines` lines of the file as it is: the lines older than the
    // window the caller loaded (TranscriptWindow::olderLines), which it never
    // held and so cannot have meant to change. With 0 the file holds exactly
    // the list. Throws std::runtime_error on failure; the old file then
    // stays.
    void saveTranscript(const std::vector<ChatMessage>& messages, const QString& key,
                        int64_t olderLines = 0) const;
    // Removes the key's files; failures are ignored.
    void deleteTranscript(const QString& key) const;
    // Gives `to` the lines of `from` when `to` has none (no file, or a file
    // of blank lines only) and `from` has some: they are written under `to`
    // as they stand, atomically and owner-only; `from` is left unchanged.
    // True when it wrote. Throws std::runtime_error when the write fails;
    // `to` is then unchanged.
    bool carryTranscriptOver(const QString& from, const QString& to) const;

    // Characters kept by the file-name mapping: letters and numbers of any
    // script, ".", "-" and "_"; every other character becomes one "_"; the
    // empty key is "default".
    static QString safeFileName(const QString& key);

private:
    struct TranscriptNames;
    TranscriptNames transcriptNames(const QString& key) const;
    void writeJsonl(const std::vector<QByteArray>& lines, const QString& path) const;
    TranscriptWindow decodeJsonlTranscript(const QByteArray& bytes, int64_t limit) const;

    // The whole file, or nullopt when it is missing or cannot be read.
    std::optional<QByteArray> readWhole(const QString& path) const;
    // Creates the base folder (0700) and replaces `path` with `bytes` (0600);
    // a file there that `decode` refuses (or that cannot be read) is set
    // aside first with a WARN "state.set_aside".
    void saveStateFile(const QString& path, const QByteArray& bytes,
                       const std::function<void(const nlohmann::json&)>& decode) const;
    void writeAtomic0600(const QByteArray& bytes, const QString& path) const;
    void emitCorrupt(const QString& kind, qint64 bytes) const;

    QString baseDir_;
    QString workspacesFileURL_;
    QString botNamesFileURL_;
    QString botColorsFileURL_;
    QString botTagsFileURL_;
    QString botWorkspacesFileURL_;
    QString uiStateFileURL_;
    QString transcriptsDirURL_;
    int64_t maxMessagesPerSession_;
    ComponentLogger log_;
};

} // namespace mirel
