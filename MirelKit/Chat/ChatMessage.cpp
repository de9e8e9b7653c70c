#include "Chat/ChatMessage.h"

#include "Protocol/JsonReader.h"
#include "Protocol/QStringJson.h"

namespace mirel {

namespace {

template <typename E, size_t N>
std::optional<E> lookup(const std::array<E, N>& cases, QString (*raw)(E), const QString& text) {
    for (E e : cases) {
        if (raw(e) == text) {
            return e;
        }
    }
    return std::nullopt;
}

} // namespace

namespace ChatRoles {
QString rawValue(ChatRole role) {
    switch (role) {
    case ChatRole::user:
        return QStringLiteral("user");
    case ChatRole::assistant:
        return QStringLiteral("assistant");
    case ChatRole::pass:
        return QStringLiteral("pass");
    }
    return {};
}
std::optional<ChatRole> fromRawValue(const QString& text) {
    return lookup(allCases, &rawValue, text);
}
} // namespace ChatRoles

namespace ChatMessageStatuses {
QString rawValue(ChatMessageStatus status) {
    switch (status) {
    case ChatMessageStatus::sending:
        return QStringLiteral("sending");
    case ChatMessageStatus::sent:
        return QStringLiteral("sent");
    case ChatMessageStatus::streaming:
        return QStringLiteral("streaming");
    case ChatMessageStatus::stopped:
        return QStringLiteral("stopped");
    case ChatMessageStatus::failed:
        return QStringLiteral("failed");
    case ChatMessageStatus::done:
        return QStringLiteral("done");
    }
    return {};
}
std::optional<ChatMessageStatus> fromRawValue(const QString& text) {
    return lookup(allCases, &rawValue, text);
}
bool isFinal(ChatMessageStatus status) {
    return status == ChatMessageStatus::stopped || status == ChatMessageStatus::failed ||
           status == ChatMessageStatus::done;
}
} // namespace ChatMessageStatuses

namespace ChatProgressStepStatuses {
QString rawValue(ChatProgressStepStatus status) {
    switch (status) {
    case ChatProgressStepStatus::pending:
        return QStringLiteral("pending");
    case ChatProgressStepStatus::inProgress:
        return QStringLiteral("in_progress");
    case ChatProgressStepStatus::done:
        return QStringLiteral("done");
    case ChatProgressStepStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}
std::optional<ChatProgressStepStatus> fromRawValue(const QString& text) {
    return lookup(allCases, &rawValue, text);
}
} // namespace ChatProgressStepStatuses

namespace ApprovalStates {
QString rawValue(ApprovalState state) {
    switch (state) {
    case ApprovalState::pending:
        return QStringLiteral("pending");
    case ApprovalState::approved:
        return QStringLiteral("approved");
    case ApprovalState::alwaysAllowed:
        return QStringLiteral("alwaysAllowed");
    case ApprovalState::denied:
        return QStringLiteral("denied");
    }
    return {};
}
std::optional<ApprovalState> fromRawValue(const QString& text) {
    return lookup(allCases, &rawValue, text);
}
} // namespace ApprovalStates

void to_json(nlohmann::json& j, const ChatProgressStep& step) {
    j = nlohmann::json::object();
    j["id"] = step.id;
    j["title"] = step.title;
    if (step.detail) {
        j["detail"] = *step.detail;
    }
    j["status"] = ChatProgressStepStatuses::rawValue(step.status);
    if (step.startedAtMs) {
        j["startedAtMs"] = *step.startedAtMs;
    }
    if (step.completedAtMs) {
        j["completedAtMs"] = *step.completedAtMs;
    }
}

void from_json(const nlohmann::json& j, ChatProgressStep& step) {
    JsonReader r(j, "progressStep");
    ChatProgressStep out;
    out.id = r.requiredString("id");
    out.title = r.requiredString("title");
    out.detail = r.optionalString("detail");
    out.status = r.requiredEnum<ChatProgressStepStatus>(
        "status", {
                      {ChatProgressStepStatus::pending, "pending"},
                      {ChatProgressStepStatus::inProgress, "in_progress"},
                      {ChatProgressStepStatus::done, "done"},
                      {ChatProgressStepStatus::failed, "failed"},
                  });
    out.startedAtMs = r.optionalInt64("startedAtMs");
    out.completedAtMs = r.optionalInt64("completedAtMs");
    step = std::move(out);
}

void to_json(nlohmann::json& j, const ChatImageAttachment& attachment) {
    j = nlohmann::json::object();
    j["id"] = attachment.id;
    j["fileName"] = attachment.fileName;
    j["path"] = attachment.path;
}

void from_json(const nlohmann::json& j, ChatImageAttachment& attachment) {
    JsonReader r(j, "attachment");
    ChatImageAttachment out;
    out.id = r.requiredString("id");
    out.fileName = r.requiredString("fileName");
    out.path = r.requiredString("path");
    attachment = std::move(out);
}

} // namespace mirel
