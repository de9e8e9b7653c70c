#include "Persistence/PersistedChatMessage.h"

#include "Protocol/JsonReader.h"
#include "Protocol/QStringJson.h"

namespace mirel {

PersistedChatMessage PersistedChatMessage::fromModel(const ChatMessage& m) {
    // What could not be read goes back as it was, unless the line has since
    // become something else.
    const QString role =
        m.unreadRole && m.role == ChatRole::assistant ? *m.unreadRole : QString(rawValue(m.role));
    const QString status =
        m.unreadStatus && m.status == ChatMessageStatus::done ? *m.unreadStatus : QString(rawValue(m.status));
    return {m.id,          role,        status,        m.text,          m.senderName,    m.senderRole,
            m.toolSummary, m.errorText, m.startedAtMs, m.completedAtMs, m.progressSteps, m.attachments};
}

ChatMessage PersistedChatMessage::toModel(int64_t nowMs) const {
    ChatMessageStatus mapped = ChatMessageStatus::done;
    if (auto known = fromRawValue<ChatMessageStatus>(status)) {
        switch (*known) {
        case ChatMessageStatus::sending:
            mapped = ChatMessageStatus::failed;
            break;
        case ChatMessageStatus::streaming:
            mapped = ChatMessageStatus::stopped;
            break;
        default:
            mapped = *known;
        }
    }
    std::optional<int64_t> completed = completedAtMs;
    if (mapped != ChatMessageStatus::sent && !completed) {
        completed = startedAtMs ? *startedAtMs : nowMs;
    }
    ChatRole mappedRole = ChatRole::assistant;
    if (role == QLatin1String("user")) {
        mappedRole = ChatRole::user;
    } else if (role == QLatin1String("pass")) {
        mappedRole = ChatRole::pass;
    }
    ChatMessage message(id, mappedRole, mapped, text, senderName, senderRole, toolSummary, std::nullopt,
                        errorText, startedAtMs, completed, progressSteps, attachments);
    if (!fromRawValue<ChatRole>(role)) {
        message.unreadRole = role;
    }
    if (!fromRawValue<ChatMessageStatus>(status)) {
        message.unreadStatus = status;
    }
    return message;
}

nlohmann::json PersistedChatMessage::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id;
    j["role"] = role;
    j["status"] = status;
    j["text"] = text;
    auto put = [&j](const char* key, const auto& value) {
        if (value) {
            j[key] = *value;
        }
    };
    put("senderName", senderName);
    put("senderRole", senderRole);
    put("toolSummary", toolSummary);
    put("errorText", errorText);
    put("startedAtMs", startedAtMs);
    put("completedAtMs", completedAtMs);
    put("progressSteps", progressSteps);
    put("attachments", attachments);
    return j;
}

PersistedChatMessage PersistedChatMessage::fromJson(const nlohmann::json& value) {
    JsonReader r(value, "message");
    PersistedChatMessage m;
    m.id = r.requiredString("id");
    m.role = r.requiredString("role");
    m.status = r.requiredString("status");
    m.text = r.requiredString("text");
    m.senderName = r.optionalString("senderName");
    m.senderRole = r.optionalString("senderRole");
    m.toolSummary = r.optionalString("toolSummary");
    m.errorText = r.optionalString("errorText");
    m.startedAtMs = r.optionalInt64("startedAtMs");
    m.completedAtMs = r.optionalInt64("completedAtMs");
    if (const auto* steps = r.optionalArray("progressSteps")) {
        m.progressSteps = steps->get<std::vector<ChatProgressStep>>();
    }
    if (const auto* images = r.optionalArray("attachments")) {
        m.attachments = images->get<std::vector<ChatImageAttachment>>();
    }
    return m;
}

} // namespace mirel
