#include "Client/MemoryRpcClient.h"

#include "Protocol/JsonReader.h"
#include "Protocol/NDJSONCodec.h"

namespace mirel {

nlohmann::json MemoryItemSummary::toJson() const {
    return nlohmann::json{{"id", id},   {"scope", scope}, {"kind", kind},
                          {"rev", rev}, {"title", title}, {"body", body}};
}

MemoryItemSummary MemoryItemSummary::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "entry");
    return MemoryItemSummary{r.requiredString("id"), r.requiredString("scope"), r.requiredString("kind"),
                             r.requiredInt64("rev"), r.requiredString("title"), r.requiredString("body")};
}

nlohmann::json MemoryWriteRequest::toJson() const {
    nlohmann::json j{{"scope", scope}, {"id", id}, {"title", title}, {"body", body}};
    if (expectedRev) {
        j["expectedRev"] = *expectedRev;
    }
    return j;
}

MemoryWriteRequest MemoryWriteRequest::fromJson(const nlohmann::json& value) {
    JsonReader r(value);
    return MemoryWriteRequest{r.requiredString("scope"), r.requiredString("id"), r.requiredString("title"),
                              r.requiredString("body"), r.optionalInt64("expectedRev")};
}

namespace {

std::vector<MemoryItemSummary> readEntries(const nlohmann::json& result) {
    JsonReader r(result, "result");
    std::vector<MemoryItemSummary> out;
    for (const auto& entry : r.requiredArray("entries")) {
        out.push_back(MemoryItemSummary::fromJson(entry));
    }
    return out;
}

} // namespace

MemoryRpcClient::MemoryRpcClient(RpcInvoke invoke, std::shared_ptr<LogSink> logger)
    : invoke_(std::move(invoke)), logger_(std::move(logger)) {}

void MemoryRpcClient::emit(const QString& level, const QString& event, const LogFields& fields) const {
    feature_rpc::emit(logger_, QStringLiteral("memory.rpc"), level, event, fields);
}

template <typename Decode>
auto MemoryRpcClient::call(const char* method, const nlohmann::json& params, const QString& scopeLabel,
                           Decode decode) const {
    try {
        const std::string bytes = invoke_(QString::fromLatin1(method), NDJSONCodec::serializeJson(params));
        return decode(parseJsonStrict(bytes));
    } catch (...) {
        emit(QStringLiteral("WARN"), QStringLiteral("rpc_failed"),
             {{QStringLiteral("method"), QString::fromLatin1(method)},
              {QStringLiteral("scope"), scopeLabel},
              {QStringLiteral("errorCode"), feature_rpc::rpcFailureCode(std::current_exception())}});
        throw;
    }
}

std::vector<MemoryItemSummary> MemoryRpcClient::list(const QString& scope) const {
    auto entries = call("memory/list", nlohmann::json{{"scope", scope}}, scope, readEntries);
    emit(QStringLiteral("INFO"), QStringLiteral("list_ok"),
         {{QStringLiteral("scope"), scope}, {QStringLiteral("count"), QString::number(entries.size())}});
    return entries;
}

MemoryItemSummary MemoryRpcClient::write(const MemoryWriteRequest& request) const {
    auto entry = call("memory/write", request.toJson(), request.scope, [](const nlohmann::json& result) {
        return MemoryItemSummary::fromJson(JsonReader(result, "result").requiredObject("entry"));
    });
    emit(QStringLiteral("INFO"), QStringLiteral("write_ok"),
         {{QStringLiteral("scope"), request.scope},
          {QStringLiteral("id"), request.id},
          {QStringLiteral("rev"), QString::number(entry.rev)}});
    return entry;
}

std::vector<MemoryItemSummary> MemoryRpcClient::search(const QString& query,
                                                       const std::optional<QString>& scope) const {
    nlohmann::json params{{"query", query}};
    if (scope) {
        params["scope"] = *scope;
    }
    const QString label = scope.value_or(QStringLiteral("all"));
    auto entries = call("memory/search", params, label, readEntries);
    emit(QStringLiteral("INFO"), QStringLiteral("search_ok"),
         {{QStringLiteral("scope"), label}, {QStringLiteral("count"), QString::number(entries.size())}});
    return entries;
}

bool MemoryRpcClient::undo(const QString& scope) const {
    const bool ok =
        call("memory/undo", nlohmann::json{{"scope", scope}}, scope,
             [](const nlohmann::json& result) { return JsonReader(result, "result").requiredBool("ok"); });
    emit(QStringLiteral("INFO"), QStringLiteral("undo_ok"),
         {{QStringLiteral("scope"), scope},
          {QStringLiteral("ok"), ok ? QStringLiteral("true") : QStringLiteral("false")}});
    return ok;
}

} // namespace mirel
