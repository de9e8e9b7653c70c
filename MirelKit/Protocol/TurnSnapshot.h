#pragma once

// The state of one turn of a session, as "turn/snapshot" reports it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/WireEnum.h"

namespace mirel {

enum class TurnStatus {
    streaming,   // "streaming": still running
    committed,   // "committed": ended normally
    interrupted, // "interrupted": stopped
    failed,      // "failed": ended by an error (what mirel-server writes for a failed turn)
};

template <> struct EnumTexts<TurnStatus> {
    static constexpr std::string_view name = "turn status";
    static constexpr std::array<EnumText<TurnStatus>, 4> cases{{
        {TurnStatus::streaming, "streaming"},
        {TurnStatus::committed, "committed"},
        {TurnStatus::interrupted, "interrupted"},
        {TurnStatus::failed, "failed"},
    }};
};

// One tool call inside a snapshot; all four keys required.
struct ToolCallSnapshot {
    QString callId;
    QString name;
    QString status; // free text, e.g. "running", "done", "pending_approval"
    uint64_t seq = 0;

    ToolCallSnapshot() = default;
    ToolCallSnapshot(QString callId, QString name, QString status, uint64_t seq)
        : callId(std::move(callId)), name(std::move(name)), status(std::move(status)), seq(seq) {}

    nlohmann::json toJson() const;
    static ToolCallSnapshot fromJson(const nlohmann::json& value);

    friend bool operator==(const ToolCallSnapshot&, const ToolCallSnapshot&) = default;
};

// All seven keys are required; any unreadable member makes the whole snapshot
// unreadable.
struct TurnSnapshot {
    QString sessionId;
    QString turnId;
    TurnStatus turnStatus = TurnStatus::streaming;
    uint64_t snapshotSeq = 0;
    QString accumulatedText;
    std::vector<ToolCallSnapshot> toolCalls;
    bool missedEventsTruncated = false;

    TurnSnapshot() = default;
    TurnSnapshot(QString sessionId, QString turnId, TurnStatus turnStatus, uint64_t snapshotSeq,
                 QString accumulatedText, std::vector<ToolCallSnapshot> toolCalls, bool missedEventsTruncated)
        : sessionId(std::move(sessionId)), turnId(std::move(turnId)), turnStatus(turnStatus),
          snapshotSeq(snapshotSeq), accumulatedText(std::move(accumulatedText)),
          toolCalls(std::move(toolCalls)), missedEventsTruncated(missedEventsTruncated) {}

    nlohmann::json toJson() const;
    static TurnSnapshot fromJson(const nlohmann::json& value);

    friend bool operator==(const TurnSnapshot&, const TurnSnapshot&) = default;
};

} // namespace mirel
