#include "Engine/EngineMemoryMethods.h"

#include <nlohmann/json.hpp>

#include "Protocol/MirelErrorCode.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/QStringJson.h"

namespace mirel::app {

namespace {

using nlohmann::json;

const QString kTitleSeparator = QStringLiteral(" — ");
const QString kTeamTarget = QStringLiteral("team");

[[noreturn]] void refuse(const std::string& why) {
    throw MirelError(MirelErrorCode::invalidParams, why);
}

// A broken answer of the engine: the memory client reads this as a frame
// it cannot use.
[[noreturn]] void broken(const std::string& why) {
    throw MirelError(MirelErrorCode::invalidProtocolFrame, why);
}

json parsed(const std::string& text) {
    try {
        return NDJSONCodec::parseJsonLine(text);
    } catch (const std::exception&) {
        broken("memory answer is not JSON");
    }
}

QString textOf(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        broken(std::string("memory answer lacks ") + key);
    }
    return QString::fromStdString(it->get<std::string>());
}

int64_t revOf(const json& object) {
    auto it = object.find("rev");
    if (it == object.end() || !it->is_number_integer()) {
        broken("memory answer lacks rev");
    }
    return it->get<int64_t>();
}

std::string requiredText(const json& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) {
        refuse(std::string(key) + " required");
    }
    return it->get<std::string>();
}

EngineMemoryScope scopeOf(const json& params) {
    const QString text = QString::fromStdString(requiredText(params, "scope"));
    auto scope = engineMemoryScope(text);
    if (!scope) {
        refuse("scope=" + text.toStdString());
    }
    return *scope;
}

json keyParams(const EngineMemoryScope& scope) {
    return json{{"scope", scope.word}, {"targetId", scope.targetId}};
}

// An entry is one line of the engine's document, "<title> — <body>" (or the
// body alone). What that line cannot carry as it is gets an escape that a
// line written before them never holds: "␤" stands for a line break, and
// "␛" takes the character after it as it is ("␛␛", "␛␤", and "␛—" for a
// dash of a title, or of a body without a title, that is not the separator).
// A line without "␛" or "␤" reads exactly as it always did.
constexpr QChar kEscape(0x241B);
constexpr QChar kLineBreak(0x2424);
constexpr QChar kDash(0x2014);

QString escapedPart(const QString& text, bool escapeDashes) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            out += kLineBreak;
        } else if (c == kEscape || c == kLineBreak || (escapeDashes && c == kDash)) {
            out += kEscape;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

QString unescapedPart(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == kEscape && i + 1 < text.size()) {
            out += text[++i];
        } else if (c == kLineBreak) {
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

std::pair<QString, QString> splitTitle(const QString& text) {
    // The separator is the first " — " whose dash is not escaped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kEscape) {
            ++i;
        } else if (text[i] == QLatin1Char(' ') && QStringView(text).mid(i).startsWith(kTitleSeparator)) {
            return {unescapedPart(QStringView(text).left(i)),
                    unescapedPart(QStringView(text).mid(i + kTitleSeparator.size()))};
        }
    }
    return {QString(), unescapedPart(text)};
}

QString joinedText(const QString& title, const QString& body) {
    return title.isEmpty() ? escapedPart(body, true)
                           : escapedPart(title, true) + kTitleSeparator + escapedPart(body, false);
}

json item(const QString& id, const QString& scopeText, const QString& kind, int64_t rev,
          const QString& storedText) {
    auto [title, body] = splitTitle(storedText);
    return json{{"id", id},   {"scope", scopeText}, {"kind", kind},
                {"rev", rev}, {"title", title},     {"body", body}};
}

std::optional<std::string> lineOf(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Whether a journal record is one an undo wrote: the engine journals an
// undo as the inverse change, written with the source "undo" (an update),
// as "undo" (a restored entry) or as the delete of the entry the undone
// record added.
bool madeByUndo(const json& record, const json* previous) {
    const std::string op = record.value("op", std::string());
    if (op == "undo") {
        return true;
    }
    const auto after = lineOf(record, "after");
    if (after && after->find("; source: undo; ") != std::string::npos) {
        return true;
    }
    if (op == "delete" && previous) {
        return previous->value("entryId", std::string()) == record.value("entryId", std::string()) &&
               lineOf(*previous, "after") == lineOf(record, "before");
    }
    return false;
}

class Adapter {
public:
    explicit Adapter(RpcInvoke engine) : engine_(std::move(engine)) {}

    std::string operator()(const QString& method, const std::string& paramsJson) const {
        const json params = parsed(paramsJson);
        if (!params.is_object()) {
            refuse("params are not an object");
        }
        json result;
        if (method == QLatin1String("memory/list")) {
            result = json{{"entries", listed(params).second}};
        } else if (method == QLatin1String("memory/search")) {
            result = searched(params);
        } else if (method == QLatin1String("memory/write")) {
            result = written(params);
        } else if (method == QLatin1String("memory/undo")) {
            result = undone(params);
        } else {
            refuse("method=" + method.toStdString());
        }
        return NDJSONCodec::serializeJson(result);
    }

private:
    json call(const char* method, const json& params) const {
        return parsed(engine_(QString::fromLatin1(method), NDJSONCodec::serializeJson(params)));
    }

    // The scope's revision and its entries as the client reads them.
    std::pair<int64_t, json> listed(const json& params) const {
        const QString scopeText = QString::fromStdString(requiredText(params, "scope"));
        const EngineMemoryScope scope = scopeOf(params);
        const json answer = call("memory/list", keyParams(scope));
        const int64_t rev = revOf(answer);
        auto entries = answer.find("entries");
        if (entries == answer.end() || !entries->is_array()) {
            broken("memory answer lacks entries");
        }
        json out = json::array();
        for (const json& entry : *entries) {
            if (!entry.is_object()) {
                broken("memory entry is not an object");
            }
            out.push_back(
                item(textOf(entry, "id"), scopeText, textOf(entry, "source"), rev, textOf(entry, "text")));
        }
        return {rev, std::move(out)};
    }

    json searched(const json& params) const {
        json ask{{"query", requiredText(params, "query")}};
        std::optional<QString> scopeText;
        if (auto it = params.find("scope"); it != params.end() && !it->is_null()) {
            scopeText = QString::fromStdString(requiredText(params, "scope"));
            const EngineMemoryScope scope = scopeOf(params);
            ask["scope"] = scope.word;
            ask["targetId"] = scope.targetId;
            ask["limit"] = 200;
        }
        const json answer = call("memory/search", ask);
        auto hits = answer.find("hits");
        if (hits == answer.end() || !hits->is_array()) {
            broken("memory answer lacks hits");
        }
        // A search within one scope carries the scope's revision, read
        // before its hits; an engine that leaves it out is asked for the
        // scope's listing instead.
        int64_t rev = 0;
        if (scopeText) {
            auto given = answer.find("rev");
            rev = given != answer.end() && given->is_number_integer() ? given->get<int64_t>()
                                                                      : listed(params).first;
        }
        json out = json::array();
        for (const json& hit : *hits) {
            if (!hit.is_object()) {
                broken("memory hit is not an object");
            }
            const QString hitScope = scopeText.value_or(
                textOf(hit, "scope") == kTeamTarget ? teamMemoryScope()
                                                    : textOf(hit, "scope") + ':' + textOf(hit, "targetId"));
            out.push_back(
                item(textOf(hit, "entryId"), hitScope, QStringLiteral("search"), rev, textOf(hit, "text")));
        }
        return json{{"entries", std::move(out)}};
    }

    json written(const json& params) const {
        const QString scopeText = QString::fromStdString(requiredText(params, "scope"));
        const EngineMemoryScope scope = scopeOf(params);
        const QString id = QString::fromStdString(requiredText(params, "id"));
        const QString title = QString::fromStdString(requiredText(params, "title"));
        const QString body = QString::fromStdString(requiredText(params, "body"));
        auto [currentRev, entries] = listed(params);
        bool exists = false;
        for (const json& entry : entries) {
            exists = exists || entry.at("id").get<std::string>() == id.toStdString();
        }
        int64_t expectedRev = currentRev;
        if (auto it = params.find("expectedRev"); it != params.end() && !it->is_null()) {
            if (!it->is_number_integer()) {
                refuse("expectedRev required");
            }
            expectedRev = it->get<int64_t>();
        }
        json ask = keyParams(scope);
        ask["entryOp"] = exists ? "update" : "add";
        if (exists) {
            ask["entryId"] = id;
        }
        const QString stored = joinedText(title, body);
        ask["text"] = stored;
        ask["source"] = "user";
        ask["actor"] = "user";
        ask["expectedRev"] = expectedRev;
        const json answer = call("memory/write", ask);
        return json{{"entry", item(textOf(answer, "entryId"), scopeText, QStringLiteral("user"),
                                   revOf(answer), stored)}};
    }

    json undone(const json& params) const {
        const EngineMemoryScope scope = scopeOf(params);
        json ask = keyParams(scope);
        ask["limit"] = 10000;
        const json journal = call("memory/journal", ask);
        auto items = journal.find("items");
        if (items == journal.end() || !items->is_array()) {
            broken("memory answer lacks items");
        }
        // The records an undo may still revert, oldest first: each change
        // is pushed, and each change an undo made takes its target off.
        std::vector<const json*> undoable;
        for (const json& record : *items) {
            if (!record.is_object()) {
                broken("memory journal item is not an object");
            }
            if (madeByUndo(record, undoable.empty() ? nullptr : undoable.back())) {
                if (!undoable.empty()) {
                    undoable.pop_back();
                }
            } else {
                undoable.push_back(&record);
            }
        }
        if (undoable.empty()) {
            return json{{"ok", false}};
        }
        json undo = keyParams(scope);
        undo["journalId"] = textOf(*undoable.back(), "id");
        undo["actor"] = "user";
        call("memory/undo", undo);
        return json{{"ok", true}};
    }

    RpcInvoke engine_;
};

} // namespace

std::optional<EngineMemoryScope> engineMemoryScope(const QString& scopeText) {
    if (scopeText == kTeamTarget) {
        return EngineMemoryScope{kTeamTarget, kTeamTarget};
    }
    for (const char* word : {"bot", "group"}) {
        const QString prefix = QString::fromLatin1(word) + ':';
        if (scopeText.startsWith(prefix) && scopeText.size() > prefix.size()) {
            return EngineMemoryScope{QString::fromLatin1(word), scopeText.mid(prefix.size())};
        }
    }
    return std::nullopt;
}

QString botMemoryScope(const QString& botId) {
    return QStringLiteral("bot:") + botId;
}

QString groupMemoryScope(const QString& groupId) {
    return QStringLiteral("group:") + groupId;
}

QString teamMemoryScope() {
    return kTeamTarget;
}

QString memoryFailureText(const std::exception_ptr& failure) {
    static const QString marker = QStringLiteral("with an error: ");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        const qsizetype at = text.indexOf(marker);
        return at >= 0 ? text.mid(at + marker.size()) : text;
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

RpcInvoke makeEngineMemoryInvoke(RpcInvoke engine) {
    return Adapter(std::move(engine));
}

} // namespace mirel::app
