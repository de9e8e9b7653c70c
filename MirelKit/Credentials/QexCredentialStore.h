#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "Seams/LogEvent.h"
#include "Seams/SyncClock.h"

namespace mirel {

// What the settings window shows of a stored key.
struct CredentialStatus {
    bool configured = false;
    // Present when configured: never more of the key than its last four
    // characters.
    std::optional<QString> maskedPreview;

    friend bool operator==(const CredentialStatus&, const CredentialStatus&) = default;
};

// One "name: value" line of a refs block, value unquoted.
struct CredentialEntry {
    QString name;
    QString value;

    friend bool operator==(const CredentialEntry&, const CredentialEntry&) = default;
};

// Reader and writer of one entry of the provider key file shared with the
// agent runtime (~/.qex/.credentials.yaml):
//
//   refs:
//     TARNWELL_API_KEY: "sk-..."
//
// The file belongs to the runtime as much as to us, so a save or clear
// changes only the lines of this store's entry: every other line (comments,
// other top-level keys, other entries in their own spelling) is written back
// byte for byte. Writes are atomic, 0600 from the first byte, in a folder
// created 0700, and serialised with other writers of this folder.
//
// Keeps nothing in memory: every operation reads the file again.
class QexCredentialStore final {
public:
    static QString defaultKeyName() { return QStringLiteral("TARNWELL_API_KEY"); }
    // ~/.qex/.credentials.yaml of the current HOME.
    static QString defaultURL();

    QexCredentialStore(QString credentialsURL, QString keyName, std::shared_ptr<LogSink> logger,
                       std::shared_ptr<SyncClock> clock = nullptr);

    const QString& credentialsURL() const { return credentialsURL_; }
    const QString& keyName() const { return keyName_; }

    // A read failure is logged (WARN "read_failed") and shows as not configured.
    CredentialStatus status() const;
    // The value of the first entry named keyName() when non-empty; absent
    // otherwise and when the file cannot be read.
    std::optional<QString> readValue() const;
    // Stores the trimmed key in the first entry of this name (in place) or a
    // new entry at the end of the refs block. An empty key, or one holding a
    // line break or other control character, throws
    // MirelError(invalidParams) and leaves the file untouched. Read and write
    // failures throw std::runtime_error.
    void save(const QString& apiKey) const;
    // Removes every entry of this name; other lines stay. Throws on a read
    // or write failure.
    void clear() const;

    // The entries of every refs block of `text`, in file order. Double-quoted
    // values have the writer's escapes (\\ and \") undone.
    static std::vector<CredentialEntry> parseRefs(const QString& text);
    // The balance lookup's own reading of the key file, stricter than
    // status(): the first line of a refs block that begins with
    // "TARNWELL_API_KEY:" (the colon right after the name) decides, its
    // value unquoted (one pair of matching quotes dropped, nothing
    // unescaped); absent when that value is empty or no such line exists.
    static std::optional<QString> scanTarnwellApiKey(const QString& text);
    // scanTarnwellApiKey() of ~/.qex/.credentials.yaml; absent when the file
    // is missing, unreadable or not UTF-8.
    static std::optional<QString> readTarnwellApiKey();
    // "..." and the last four characters for keys of 8 characters or more,
    // else "…".
    static QString maskedPreview(const QString& value);

private:
    // nullopt when nothing exists at the path; throws when unreadable.
    std::optional<QString> readText() const;
    void writeText(const QString& text) const;
    void emit(const QString& level, const QString& event, const QString& configured,
              const QString& reason) const;

    QString credentialsURL_;
    QString keyName_;
    std::shared_ptr<LogSink> logger_;
    std::shared_ptr<SyncClock> clock_;
};

} // namespace mirel
