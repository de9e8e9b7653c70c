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

namespace ChatMessageStatuses {
bool isFinal(ChatMessageStatus status) {
    return status == ChatMessageStatus::stopped || status == ChatMessageStatus::failed ||
           status == ChatMessageStatus::done;
}
} // namespace ChatMessageStatuses

void to_json(nlohmann::json& j, const ChatProgressStep& step) {
    j = nlohmann::json::object();
    j["id"] = step.id;
    j["title"] = step.title;
    if (step.detail) {
        j["detail"] = *step.detail;
    }
    j["status"] = rawValue(step.status);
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
    out.status = r.requiredEnum<ChatProgressStepStatus>("status");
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
