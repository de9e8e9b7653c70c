#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Client/RpcInvoke.h"

namespace mirel {

// One memory entry as the application shows it. All six keys are required
// when read; `rev` must be a whole number.
struct MemoryItemSummary {
    QString id;
    QString scope;
    QString kind;
    int64_t rev = 0;
    QString title;
    QString body;

    nlohmann::json toJson() const;
    static MemoryItemSummary fromJson(const nlohmann::json& value);
    friend bool operator==(const MemoryItemSummary&, const MemoryItemSummary&) = default;
};

// The params of "memory/write"; `expectedRev` is left out when absent.
struct MemoryWriteRequest {
    QString scope;
    QString id;
    QString title;
    QString body;
    std::optional<int64_t> expectedRev;

    nlohmann::json toJson() const;
    static MemoryWriteRequest fromJson(const nlohmann::json& value);
    friend bool operator==(const MemoryWriteRequest&, const MemoryWriteRequest&) = default;
};

// Typed client of the memory methods of an engine kind that serves these
// records. Holds nothing but its invoke function and log sink; calls may run
// at once. Every failure logs one WARN "memory.rpc" "rpc_failed" and is
// passed on: a MirelError with its own code, anything else unchanged.
class MemoryRpcClient final {
public:
    MemoryRpcClient(RpcInvoke invoke, std::shared_ptr<LogSink> logger);

    std::vector<MemoryItemSummary> list(const QString& scope) const;
    MemoryItemSummary write(const MemoryWriteRequest& request) const;
    std::vector<MemoryItemSummary> search(const QString& query, const std::optional<QString>& scope) const;
    bool undo(const QString& scope) const;

private:
    template <typename Decode>
    auto call(const char* method, const nlohmann::json& params, const QString& scopeLabel,
              Decode decode) const;
    void emit(const QString& level, const QString& event, const LogFields& fields) const;

    RpcInvoke invoke_;
    std::shared_ptr<LogSink> logger_;
};

} // namespace mirel
