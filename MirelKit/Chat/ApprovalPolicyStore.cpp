#include "Chat/ApprovalPolicyStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

#include "Protocol/JsonReader.h"
#include "Seams/AtomicFile.h"
#include "Seams/TextRules.h"

namespace mirel {

namespace {
const QString kAlways = QStringLiteral("always");
} // namespace

QString ApprovalPolicyStore::defaultFileURL() {
    // The app's data folder (~/.local/share/Mirel), whatever organisation
    // name the running program set.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mirel/") +
           fileName;
}

QString ApprovalPolicyStore::workspaceKey(const QString& workspaceRoot) {
    const QByteArray bytes = text::trimmedWhitespaceAndNewlines(workspaceRoot).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ApprovalPolicyStore::ApprovalPolicyStore(QString fileURL, std::shared_ptr<LogSink> logger,
                                         std::shared_ptr<SyncClock> clock)
    : fileURL_(std::move(fileURL)), logger_(std::move(logger), QStringLiteral("approval.policy")),
      clock_(std::move(clock)) {}

QString ApprovalPolicyStore::nowText() const {
    const auto now = clock_ ? clock_->now() : std::chrono::system_clock::now();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

void ApprovalPolicyStore::log(const QString& level, const QString& event, const LogFields& fields) const {
    if (logger_.sink()) {
        logger_.emitAt(nowText(), level, event, fields);
    }
}

std::vector<ApprovalPolicyStore::Entry>
ApprovalPolicyStore::load(std::optional<UnreadableFileNote>* unread) const {
    const auto stamp = FileStamp::of(fileURL_);
    auto corrupt = [&](const char* reason) {
        log(QStringLiteral("WARN"), QStringLiteral("corrupt_fallback"),
            {{QStringLiteral("count"), QStringLiteral("0")},
             {QStringLiteral("reason"), QString::fromLatin1(reason)}});
        // Only a file is set aside; whatever else sits there is left alone.
        if (unread && QFileInfo(fileURL_).isFile()) {
            *unread = UnreadableFileNote{stamp, QString::fromLatin1(reason)};
        }
        return std::vector<Entry>{};
    };
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileCapped(fileURL_, maxFileBytes);
    } catch (const std::exception&) {
        return corrupt("decode_failed");
    }
    if (!bytes) {
        return {};
    }
    std::vector<Entry> entries;
    size_t skipped = 0;
    int64_t schemaVersion = 0;
    try {
        const auto doc =
            parseJsonStrict(std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())));
        JsonReader r(doc, "grants");
        schemaVersion = r.requiredInt64("schemaVersion");
        const auto& list = r.requiredArray("entries");
        entries.reserve(list.size());
        for (const auto& item : list) {
            // One grant of another shape costs the user none of the others.
            try {
                JsonReader e(item, "grants.entries");
                entries.push_back(Entry{
                    .workspaceKey = e.requiredString("workspaceKey"),
                    .toolName = e.requiredString("toolName"),
                    .decision = e.requiredString("decision"),
                    .updatedAt = e.requiredString("updatedAt"),
                });
            } catch (const std::exception&) {
                ++skipped;
            }
        }
    } catch (const std::exception&) {
        return corrupt("decode_failed");
    }
    if (schemaVersion != 1) {
        return corrupt("unsupported_schema");
    }
    if (skipped > 0) {
        log(QStringLiteral("WARN"), QStringLiteral("corrupt_fallback"),
            {{QStringLiteral("count"), QString::number(entries.size())},
             {QStringLiteral("reason"), QStringLiteral("decode_failed")}});
        if (unread) {
            *unread =
                UnreadableFileNote{stamp, QStringLiteral("unreadable_entries:") + QString::number(skipped)};
        }
    }
    return entries;
}

QByteArray ApprovalPolicyStore::encode(const std::vector<Entry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) {
        list.push_back(nlohmann::json{
            {"decision", e.decision},
            {"toolName", e.toolName},
            {"updatedAt", e.updatedAt},
            {"workspaceKey", e.workspaceKey},
        });
    }
    const nlohmann::json doc{{"entries", list}, {"schemaVersion", 1}};
    return QByteArray::fromStdString(doc.dump(2));
}

void ApprovalPolicyStore::write(const std::vector<Entry>& entries,
                                std::optional<UnreadableFileNote> unread) const {
    ensureDirectory(QFileInfo(fileURL_).absolutePath(), 0700);
    // What did not read goes aside, not lost with the rewrite.
    setAsideIfStillThere(fileURL_, unread, logger_.sink().get(), logger_.module());
    writeFileAtomically(fileURL_, encode(entries), 0600);
}

bool ApprovalPolicyStore::isAlwaysAllowed(const QString& workspaceRoot, const QString& toolName) const {
    const QString key = workspaceKey(workspaceRoot);
    for (const auto& e : load()) {
        if (e.workspaceKey == key && e.toolName == toolName && e.decision == kAlways) {
            return true;
        }
    }
    return false;
}

void ApprovalPolicyStore::grantAlways(const QString& workspaceRoot, const QString& toolName) {
    const QString key = workspaceKey(workspaceRoot);
    std::optional<UnreadableFileNote> unread;
    auto entries = load(&unread);
    const QString now = nowText();
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.workspaceKey == key && e.toolName == toolName; });
    if (it != entries.end()) {
        it->decision = kAlways;
        it->updatedAt = now;
    } else {
        entries.push_back(
            Entry{.workspaceKey = key, .toolName = toolName, .decision = kAlways, .updatedAt = now});
    }
    write(entries, std::move(unread));
    log(QStringLiteral("INFO"), QStringLiteral("saved"),
        {{QStringLiteral("toolName"), toolName},
         {QStringLiteral("count"), QString::number(entries.size())},
         {QStringLiteral("reason"), QStringLiteral("grant")}});
}

void ApprovalPolicyStore::revoke(const QString& workspaceRoot, const QString& toolName) {
    const QString key = workspaceKey(workspaceRoot);
    std::optional<UnreadableFileNote> unread;
    auto entries = load(&unread);
    std::erase_if(entries, [&](const Entry& e) { return e.workspaceKey == key && e.toolName == toolName; });
    write(entries, std::move(unread));
    log(QStringLiteral("INFO"), QStringLiteral("saved"),
        {{QStringLiteral("toolName"), toolName},
         {QStringLiteral("count"), QString::number(entries.size())},
         {QStringLiteral("reason"), QStringLiteral("revoke")}});
}

void ApprovalPolicyStore::clearAll() {
    write({});
    log(QStringLiteral("INFO"), QStringLiteral("saved"),
        {{QStringLiteral("count"), QStringLiteral("0")},
         {QStringLiteral("reason"), QStringLiteral("clear_all")}});
}

} // namespace mirel
