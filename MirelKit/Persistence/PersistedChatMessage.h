#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Chat/ChatMessage.h"

namespace mirel {

// One line of a transcript file: every field of a ChatMessage but the
// approval card, with role and status as plain texts (so a line written by a
// newer version with a status this one does not know still loads).
struct PersistedChatMessage {
    QString id;
    QString role;
    QString status;
    QString text;
    std::optional<QString> senderName;
    std::optional<QString> senderRole;
    std::optional<QString> toolSummary;
    std::optional<QString> errorText;
    std::optional<int64_t> startedAtMs;
    std::optional<int64_t> completedAtMs;
    std::optional<std::vector<ChatProgressStep>> progressSteps;
    std::optional<std::vector<ChatImageAttachment>> attachments;

    friend bool operator==(const PersistedChatMessage&, const PersistedChatMessage&) = default;

    static PersistedChatMessage fromModel(const ChatMessage& message);
    // The message as the application uses it after a restart: a line still
    // being sent comes back failed, a reply still streaming comes back
    // stopped, and every ended line has a completion time (`nowMs` when the
    // line carries none).
    ChatMessage toModel(int64_t nowMs) const;

    // Keys in ascending order; absent fields are left out.
    nlohmann::json toJson() const;
    // Throws JsonReadError (or nlohmann's errors) for a value that is no
    // such record.
    static PersistedChatMessage fromJson(const nlohmann::json& value);
};

} // namespace mirel
