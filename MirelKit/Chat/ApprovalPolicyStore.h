#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "Logging/ComponentLogger.h"
#include "Seams/FileAside.h"
#include "Seams/SyncClock.h"

namespace mirel {

// The remembered "always allow" grants, one per workspace and tool, kept in
// the grant file. Holds no lock and no cache: every call reads the file
// afresh, and each write replaces it whole (atomically, owner-only).
class ApprovalPolicyStore final {
public:
    // The name of the grant file inside the application's data folder.
    static inline const QString fileName = QStringLiteral("approval-policies.json");
    // `fileName` inside the application's data folder
    // (QStandardPaths::AppDataLocation).
    static QString defaultFileURL();

    // 64 lower-case hex digits: SHA-256 of the trimmed root's UTF-8 bytes.
    static QString workspaceKey(const QString& workspaceRoot);

    struct Entry {
        QString workspaceKey;
        QString toolName;
        QString decision;
        QString updatedAt;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    ApprovalPolicyStore(QString fileURL, std::shared_ptr<LogSink> logger,
                        std::shared_ptr<SyncClock> clock = nullptr);

    // False whenever the file is missing or unreadable. Never throws.
    bool isAlwaysAllowed(const QString& workspaceRoot, const QString& toolName) const;
    // Record or refresh one grant. Throws std::runtime_error when the file
    // cannot be written; the old file then stays as it was.
    void grantAlways(const QString& workspaceRoot, const QString& toolName);
    void revoke(const QString& workspaceRoot, const QString& toolName);
    void clearAll();

    const QString& fileURL() const { return fileURL_; }

    // The exact bytes written for a list of entries (pretty-printed, keys in
    // byte order, schema version 1).
    static QByteArray encode(const std::vector<Entry>& entries);

    // Largest grant file read; a bigger one reads as undecodable.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

private:
    // The grants that read. A file that did not read whole (an entry of
    // another shape, or no readable document at all) is noted in `unread`,
    // so that a write sets that file aside before replacing it.
    std::vector<Entry> load(std::optional<UnreadableFileNote>* unread = nullptr) const;
    void write(const std::vector<Entry>& entries,
               std::optional<UnreadableFileNote> unread = std::nullopt) const;
    QString nowText() const;
    void log(const QString& level, const QString& event, const LogFields& fields) const;

    QString fileURL_;
    ComponentLogger logger_;
    std::shared_ptr<SyncClock> clock_;
};

} // namespace mirel
