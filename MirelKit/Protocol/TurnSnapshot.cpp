#include "Protocol/TurnSnapshot.h"

#include "Protocol/JsonReader.h"

namespace mirel {

nlohmann::json ToolCallSnapshot::toJson() const {
    return {{"callId", callId}, {"name", name}, {"status", status}, {"seq", seq}};
}

ToolCallSnapshot ToolCallSnapshot::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "toolCall");
    return ToolCallSnapshot(r.requiredString("callId"), r.requiredString("name"), r.requiredString("status"),
                            r.requiredUInt64("seq"));
}

nlohmann::json TurnSnapshot::toJson() const {
    nlohmann::json calls = nlohmann::json::array();
    for (const auto& c : toolCalls) {
        calls.push_back(c.toJson());
    }
    return {{"sessionId", sessionId},
            {"turnId", turnId},
            {"turnStatus", turnStatus},
            {"snapshotSeq", snapshotSeq},
            {"accumulatedText", accumulatedText},
            {"toolCalls", std::move(calls)},
            {"missedEventsTruncated", missedEventsTruncated}};
}

TurnSnapshot TurnSnapshot::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "TurnSnapshot");
    TurnSnapshot out;
    out.sessionId = r.requiredString("sessionId");
    out.turnId = r.requiredString("turnId");
    out.turnStatus = r.requiredEnum<TurnStatus>("turnStatus");
    out.snapshotSeq = r.requiredUInt64("snapshotSeq");
    out.accumulatedText = r.requiredString("accumulatedText");
    const auto& calls = r.requiredArray("toolCalls");
    out.toolCalls.reserve(calls.size());
    for (const auto& c : calls) {
        out.toolCalls.push_back(ToolCallSnapshot::fromJson(c));
    }
    out.missedEventsTruncated = r.requiredBool("missedEventsTruncated");
    return out;
}

} // namespace mirel
