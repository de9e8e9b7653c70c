#include "Client/RosterSessionClient.h"

#include "Protocol/JsonReader.h"
#include "Seams/TextRules.h"

namespace mirel {

RosterSessionClient::RosterSessionClient(RpcInvoke invoke, std::shared_ptr<LogSink> logger)
    : invoke_(std::move(invoke)), logger_(std::move(logger)) {}

std::vector<RosterBotSessionRow> RosterSessionClient::listBotSessions() const {
    std::vector<RosterBotSessionRow> out;
    try {
        const auto result = parseJsonStrict(invoke_(QStringLiteral("roster/list"), "{}"));
        JsonReader r(result, "result");
        for (const auto& row : r.requiredArray("bots")) {
            JsonReader b(row, "bots[]");
            const auto id = b.optionalString("id");
            const auto session = b.optionalString("currentSessionId");
            if (!id || !session) {
                continue;
            }
            const QString botId = text::trimmedWhitespaceAndNewlines(*id);
            const QString sessionId = text::trimmedWhitespaceAndNewlines(*session);
            if (!botId.isEmpty() && !sessionId.isEmpty()) {
                out.emplace_back(botId, sessionId);
            }
        }
    } catch (...) {
        feature_rpc::emit(
            logger_, QStringLiteral("roster.session"), QStringLiteral("WARN"), QStringLiteral("rpc_failed"),
            {{QStringLiteral("method"), QStringLiteral("roster/list")},
             {QStringLiteral("errorCode"), feature_rpc::rpcFailureCode(std::current_exception())}});
        throw;
    }
    feature_rpc::emit(logger_, QStringLiteral("roster.session"), QStringLiteral("INFO"),
                      QStringLiteral("list_ok"), {{QStringLiteral("count"), QString::number(out.size())}});
    return out;
}

} // namespace mirel
