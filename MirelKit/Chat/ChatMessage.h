#pragma once

// The value records of one chat transcript. Plain values: copying a message
// copies its steps, card and attachments.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Protocol/WireEnum.h"
#include <QString>
#include <nlohmann/json.hpp>

namespace mirel {

enum class ChatRole { user, assistant, pass };

enum class ChatMessageStatus { sending, sent, streaming, stopped, failed, done };

enum class ChatProgressStepStatus { pending, inProgress, done, failed };

enum class ApprovalState { pending, approved, alwaysAllowed, denied };

// Raw texts of the four enumerations. `fromRawValue` matches exactly and
// case-sensitively; any other text gives nothing.
template <> struct EnumTexts<ChatRole> {
    static constexpr std::string_view name = "role";
    static constexpr std::array<EnumText<ChatRole>, 3> cases{{
        {ChatRole::user, "user"},
        {ChatRole::assistant, "assistant"},
        {ChatRole::pass, "pass"},
    }};
};

template <> struct EnumTexts<ChatMessageStatus> {
    static constexpr std::string_view name = "message status";
    static constexpr std::array<EnumText<ChatMessageStatus>, 6> cases{{
        {ChatMessageStatus::sending, "sending"},
        {ChatMessageStatus::sent, "sent"},
        {ChatMessageStatus::streaming, "streaming"},
        {ChatMessageStatus::stopped, "stopped"},
        {ChatMessageStatus::failed, "failed"},
        {ChatMessageStatus::done, "done"},
    }};
};

namespace ChatMessageStatuses {
// stopped, failed and done end a reply.
bool isFinal(ChatMessageStatus status);
} // namespace ChatMessageStatuses

template <> struct EnumTexts<ChatProgressStepStatus> {
    static constexpr std::string_view name = "step status";
    static constexpr std::array<EnumText<ChatProgressStepStatus>, 4> cases{{
        {ChatProgressStepStatus::pending, "pending"},
        {ChatProgressStepStatus::inProgress, "in_progress"},
        {ChatProgressStepStatus::done, "done"},
        {ChatProgressStepStatus::failed, "failed"},
    }};
};

template <> struct EnumTexts<ApprovalState> {
    static constexpr std::string_view name = "approval state";
    static constexpr std::array<EnumText<ApprovalState>, 4> cases{{
        {ApprovalState::pending, "pending"},
        {ApprovalState::approved, "approved"},
        {ApprovalState::alwaysAllowed, "alwaysAllowed"},
        {ApprovalState::denied, "denied"},
    }};
};

// One tool step of an assistant line's process card.
struct ChatProgressStep {
    QString id;
    QString title;                 // trimmed tool name, at most 80 characters
    std::optional<QString> detail; // latest status text, at most 120 characters
    ChatProgressStepStatus status = ChatProgressStepStatus::pending;
    std::optional<int64_t> startedAtMs;
    std::optional<int64_t> completedAtMs;

    friend bool operator==(const ChatProgressStep&, const ChatProgressStep&) = default;
};

// A tool-approval request shown inside an assistant line.
struct ApprovalCard {
    QString id; // the engine's approval request id
    QString tool;
    QString command;
    ApprovalState state = ApprovalState::pending;

    friend bool operator==(const ApprovalCard&, const ApprovalCard&) = default;
};

// An image attached to a user line; `id` is also the stored file's stem.
struct ChatImageAttachment {
    QString id;
    QString fileName; // the name to show
    QString path;     // absolute path of the stored copy

    friend bool operator==(const ChatImageAttachment&, const ChatImageAttachment&) = default;
};

// One line of a transcript. Identity for views is `id`; equality compares
// every field.
struct ChatMessage {
    ChatMessage() = default;
    // Memberwise, in field order; the nine optional fields default to absent.
    ChatMessage(QString id, ChatRole role, ChatMessageStatus status, QString text,
                std::optional<QString> senderName = std::nullopt,
                std::optional<QString> senderRole = std::nullopt,
                std::optional<QString> toolSummary = std::nullopt,
                std::optional<ApprovalCard> approval = std::nullopt,
                std::optional<QString> errorText = std::nullopt,
                std::optional<int64_t> startedAtMs = std::nullopt,
                std::optional<int64_t> completedAtMs = std::nullopt,
                std::optional<std::vector<ChatProgressStep>> progressSteps = std::nullopt,
                std::optional<std::vector<ChatImageAttachment>> attachments = std::nullopt)
        : id(std::move(id)), role(role), status(status), text(std::move(text)),
          senderName(std::move(senderName)), senderRole(std::move(senderRole)),
          toolSummary(std::move(toolSummary)), approval(std::move(approval)), errorText(std::move(errorText)),
          startedAtMs(startedAtMs), completedAtMs(completedAtMs), progressSteps(std::move(progressSteps)),
          attachments(std::move(attachments)) {}

    QString id;
    ChatRole role = ChatRole::user;
    ChatMessageStatus status = ChatMessageStatus::sending;
    QString text;
    std::optional<QString> senderName;
    std::optional<QString> senderRole;
    std::optional<QString> toolSummary;
    std::optional<ApprovalCard> approval;
    std::optional<QString> errorText;
    std::optional<int64_t> startedAtMs;
    std::optional<int64_t> completedAtMs;
    std::optional<std::vector<ChatProgressStep>> progressSteps;
    std::optional<std::vector<ChatImageAttachment>> attachments;
    // The engine turn a line was filed from by a transcript pull, so that a
    // later pull of that same turn can bring it up to date. Held in memory
    // only: a line read back from a file has none.
    std::optional<QString> engineTurnId;
    // The role and status texts of a transcript line that this build cannot
    // read (a newer build's, or a hand edit): the line shows as an
    // assistant's and a finished one, and is written back with the texts it
    // had for as long as it still shows as read.
    std::optional<QString> unreadRole;
    std::optional<QString> unreadStatus;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// JSON forms: optional members are left out when absent; on reading, null
// counts as absent and unknown keys are ignored. Reading throws
// JsonReadError on a missing or mistyped required key or an unknown status.
void to_json(nlohmann::json& j, const ChatProgressStep& step);
void from_json(const nlohmann::json& j, ChatProgressStep& step);
void to_json(nlohmann::json& j, const ChatImageAttachment& attachment);
void from_json(const nlohmann::json& j, ChatImageAttachment& attachment);

} // namespace mirel
