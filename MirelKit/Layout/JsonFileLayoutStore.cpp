#include "Layout/JsonFileLayoutStore.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "Seams/AtomicFile.h"
#include "Seams/FileAside.h"

namespace mirel {

namespace {

using nlohmann::json;

const char* const kMode = "mode";
const char* const kChatLeft = "chatLeftWidth";
const char* const kChatRight = "chatRightWidth";
const char* const kIdeLeft = "ideLeftWidth";
const char* const kIdeRight = "ideRightWidth";
const char* const kLeftCollapsed = "leftCollapsed";
const char* const kRightCollapsed = "rightCollapsed";
const char* const kGroupOrder = "sidebarGroupOrder";
const char* const kGroup = "sidebarGroup";

const char* const kAllKeys[] = {kMode,          kChatLeft,       kChatRight,  kIdeLeft, kIdeRight,
                                kLeftCollapsed, kRightCollapsed, kGroupOrder, kGroup};

// Reads one object's fields, defaulting and reporting each bad one (to the
// log, unless quiet; a field that is there but does not read is counted).
class FieldReader {
public:
    FieldReader(const json& object, const ComponentLogger& log, bool quiet = false)
        : object_(object), log_(log), quiet_(quiet) {}

    int unreadable() const { return unreadable_; }

    // The member, or null after reporting it missing.
    const json* member(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) {
            invalid(key, "missing");
            return nullptr;
        }
        return &*it;
    }

    void invalid(const char* key, const char* reason) const {
        if (std::string_view(reason) != "missing") {
            ++unreadable_;
        }
        if (quiet_) {
            return;
        }
        log_.warn(QStringLiteral("invalid_field"), {{QStringLiteral("field"), QString::fromLatin1(key)},
                                                    {QStringLiteral("reason"), QString::fromLatin1(reason)}});
    }

    void readWidth(const char* key, double& target, double lo, double hi) const {
        const json* v = member(key);
        if (!v) {
            return;
        }
        if (!v->is_number()) {
            invalid(key, "invalid_type");
            return;
        }
        const double d = v->get<double>();
        if (!std::isfinite(d)) {
            invalid(key, "invalid_value");
            return;
        }
        target = std::clamp(d, lo, hi);
    }

    void readBool(const char* key, bool& target) const {
        const json* v = member(key);
        if (!v) {
            return;
        }
        if (!v->is_boolean()) {
            invalid(key, "invalid_type");
            return;
        }
        target = v->get<bool>();
    }

    template <class E, class Parse> void readEnum(const char* key, E& target, Parse parse) const {
        const json* v = member(key);
        if (!v) {
            return;
        }
        if (!v->is_string()) {
            invalid(key, "invalid_type");
            return;
        }
        auto parsed = parse(QString::fromStdString(v->get<std::string>()));
        if (!parsed) {
            invalid(key, "invalid_value");
            return;
        }
        target = *parsed;
    }

    void readOrder(const char* key, std::vector<SidebarGroupKind>& target) const {
        const json* v = member(key);
        if (!v) {
            return;
        }
        if (!v->is_array()) {
            invalid(key, "invalid_type");
            return;
        }
        std::vector<SidebarGroupKind> order;
        for (const json& e : *v) {
            std::optional<SidebarGroupKind> kind;
            if (e.is_string()) {
                kind = fromRawValue<SidebarGroupKind>(QString::fromStdString(e.get<std::string>()));
            }
            if (!kind) {
                invalid(key, "invalid_value");
                return;
            }
            order.push_back(*kind);
        }
        target = SidebarGroupOrderPolicy::normalized(order);
    }

private:
    const json& object_;
    const ComponentLogger& log_;
    const bool quiet_;
    mutable int unreadable_ = 0;
};

} // namespace

JsonFileLayoutStore::JsonFileLayoutStore(QString filePath, std::shared_ptr<LogSink> logger)
    : filePath_(std::move(filePath)), log_(std::move(logger), QStringLiteral("layout.store")) {}

QString JsonFileLayoutStore::defaultFilePath() {
    const QByteArray env = qgetenv("MIREL_LAYOUT_FILE");
    if (!env.isEmpty()) {
        return QFileInfo(QFile::decodeName(env)).absoluteFilePath();
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    return base + QStringLiteral("/Mirel/layout.json");
}

namespace {

// Why the layout file in `bytes` cannot be used at all ("decode_failed",
// "unrecognized_schema"), or nullopt when it can; `root` gets its object.
std::optional<QString> unusableReason(const QByteArray& bytes, json& root) {
    root = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        return QStringLiteral("decode_failed");
    }
    const bool known = std::any_of(std::begin(kAllKeys), std::end(kAllKeys),
                                   [&](const char* k) { return root.contains(k); });
    if (!known) {
        return QStringLiteral("unrecognized_schema");
    }
    return std::nullopt;
}

// Every field of the file into `state`; returns how many were there but
// did not read.
int readFields(const FieldReader& r, SplitLayoutState& state) {
    r.readEnum(kMode, state.mode, [](const QString& raw) { return fromRawValue<LayoutMode>(raw); });
    r.readWidth(kChatLeft, state.chatLeftWidth, SplitLayoutState::leftMin, SplitLayoutState::leftMax);
    r.readWidth(kChatRight, state.chatRightWidth, SplitLayoutState::rightMin, SplitLayoutState::rightMax);
    r.readWidth(kIdeLeft, state.ideLeftWidth, SplitLayoutState::leftMin, SplitLayoutState::leftMax);
    r.readWidth(kIdeRight, state.ideRightWidth, SplitLayoutState::rightMin, SplitLayoutState::rightMax);
    r.readBool(kLeftCollapsed, state.leftCollapsed);
    r.readBool(kRightCollapsed, state.rightCollapsed);
    r.readOrder(kGroupOrder, state.sidebarGroupOrder);
    r.readEnum(kGroup, state.sidebarGroup,
               [](const QString& raw) { return fromRawValue<SidebarGroupKind>(raw); });
    return r.unreadable();
}

} // namespace

SplitLayoutState JsonFileLayoutStore::loadState() const {
    SplitLayoutState state;
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileCapped(filePath_, maxFileBytes);
    } catch (const std::exception&) {
        return state;
    }
    if (!bytes) {
        return state;
    }
    json root;
    if (const auto reason = unusableReason(*bytes, root)) {
        log_.warn(
            QStringLiteral("corrupted_fallback"),
            {{QStringLiteral("reason"), *reason}, {QStringLiteral("bytes"), QString::number(bytes->size())}});
        return state;
    }
    readFields(FieldReader(root, log_), state);
    log_.info(QStringLiteral("loaded"));
    return state;
}

QByteArray JsonFileLayoutStore::encode(const SplitLayoutState& state) {
    json order = json::array();
    for (SidebarGroupKind k : state.sidebarGroupOrder) {
        order.push_back(rawValue(k).toStdString());
    }
    // nlohmann's default object keeps its keys sorted.
    const json root = {
        {kMode, rawValue(state.mode).toStdString()},
        {kChatLeft, state.chatLeftWidth},
        {kChatRight, state.chatRightWidth},
        {kIdeLeft, state.ideLeftWidth},
        {kIdeRight, state.ideRightWidth},
        {kLeftCollapsed, state.leftCollapsed},
        {kRightCollapsed, state.rightCollapsed},
        {kGroupOrder, order},
        {kGroup, rawValue(state.sidebarGroup).toStdString()},
    };
    return QByteArray::fromStdString(root.dump(2) + "\n");
}

void JsonFileLayoutStore::saveState(const SplitLayoutState& state) const {
    const QByteArray bytes = encode(state);
    ensureDirectory(QFileInfo(filePath_).absolutePath());
    // A file the load fell back from is the user's to recover, not ours to
    // write over: it goes aside first.
    std::optional<QString> reason;
    try {
        if (const auto old = readFileCapped(filePath_, maxFileBytes)) {
            json root;
            reason = unusableReason(*old, root);
            // Fields the load had to replace with defaults are as much the
            // user's as a file that did not decode.
            SplitLayoutState scratch;
            if (!reason && readFields(FieldReader(root, log_, true), scratch) > 0) {
                reason = QStringLiteral("invalid_fields");
            }
        }
    } catch (const std::exception&) {
        reason = QStringLiteral("unreadable");
    }
    if (reason) {
        setFileAsideWithWarning(filePath_, *reason, log_.sink().get(), log_.module());
    }
    writeFileAtomically(filePath_, bytes);
}

} // namespace mirel
