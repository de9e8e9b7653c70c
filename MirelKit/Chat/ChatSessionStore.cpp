#include "Chat/ChatSessionStore.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QUuid>

#include "Seams/TextRules.h"

namespace mirel {

namespace {

constexpr qsizetype kMaxTitleChars = 80;
constexpr qsizetype kMaxDetailChars = 120;

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A status text closes a step when it says so in Chinese anywhere, or is
// exactly "done" in any letter case.
bool isCompleting(const QString& trimmedStatus) {
    return trimmedStatus.contains(QStringLiteral("完成")) ||
           trimmedStatus.toLower() == QStringLiteral("done");
}

// A call the user (or the permission preset) refused, or one that failed,
// ends its step as failed: it must not read as a step that ran.
bool isFailing(const QString& trimmedStatus) {
    const QString lower = trimmedStatus.toLower();
    return lower == QStringLiteral("denied") || lower == QStringLiteral("failed");
}

} // namespace

QString ChatSessionStore::freshUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

ChatSessionStore::ChatSessionStore(std::vector<ChatMessage> messages, std::shared_ptr<LogSink> logger,
                                   IdMaker makeID, IdMaker assistantID)
    : messages_(std::move(messages)), logger_(std::move(logger), QStringLiteral("chat.message")),
      makeID_(makeID ? std::move(makeID) : IdMaker(&ChatSessionStore::freshUUID)),
      assistantID_(assistantID ? std::move(assistantID) : IdMaker(&ChatSessionStore::freshUUID)) {}

std::vector<ChatMessage> ChatSessionStore::messages() const {
    std::lock_guard guard(lock_);
    return messages_;
}

std::optional<ChatMessage> ChatSessionStore::message(const QString& id) const {
    std::lock_guard guard(lock_);
    const ChatMessage* m = findLocked(id);
    return m ? std::optional<ChatMessage>(*m) : std::nullopt;
}

ChatMessage* ChatSessionStore::findLocked(const QString& id) {
    return const_cast<ChatMessage*>(std::as_const(*this).findLocked(id));
}

const ChatMessage* ChatSessionStore::findLocked(const QString& id) const {
    for (const auto& m : messages_) {
        if (m.id == id) {
            return &m;
        }
    }
    for (const auto& h : held_) {
        if (h.message.id == id) {
            return &h.message;
        }
    }
    return nullptr;
}

void ChatSessionStore::logLocked(const QString& event, const LogFields& fields) const {
    logger_.emitUnstamped(QStringLiteral("INFO"), event, fields);
}

void ChatSessionStore::statusChangedLocked(const QString& id, ChatMessageStatus status) {
    logLocked(QStringLiteral("status_changed"),
              {{QStringLiteral("id"), id}, {QStringLiteral("status"), rawValue(status)}});
}

void ChatSessionStore::updateLocked(const QString& id, const QString& text, ChatMessageStatus status) {
    ChatMessage* m = findLocked(id);
    if (!m) {
        return;
    }
    m->text = text;
    m->status = status;
    statusChangedLocked(m->id, status);
}

QString
ChatSessionStore::beginUserMessage(const QString& text,
                                   const std::optional<std::vector<ChatImageAttachment>>& attachments) {
    std::lock_guard guard(lock_);
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    const QString id = makeID_();
    std::optional<std::vector<ChatImageAttachment>> normalised;
    if (attachments && !attachments->empty()) {
        normalised = attachments;
    }
    logLocked(QStringLiteral("send_requested"),
              {{QStringLiteral("id"), id},
               {QStringLiteral("role"), QStringLiteral("user")},
               {QStringLiteral("chars"), QString::number(text::graphemeCount(trimmed))},
               {QStringLiteral("images"), QString::number(normalised ? normalised->size() : 0)}});
    ChatMessage m(id, ChatRole::user, ChatMessageStatus::sending, trimmed);
    m.attachments = std::move(normalised);
    messages_.push_back(std::move(m));
    return id;
}

void ChatSessionStore::markUserSent(const QString& id) {
    std::lock_guard guard(lock_);
    if (const ChatMessage* m = findLocked(id)) {
        updateLocked(id, m->text, ChatMessageStatus::sent);
    }
}

void ChatSessionStore::markUserFailed(const QString& id, const QString& errorText) {
    std::lock_guard guard(lock_);
    ChatMessage* m = findLocked(id);
    if (!m) {
        return;
    }
    m->status = ChatMessageStatus::failed;
    m->errorText = errorText;
    logLocked(QStringLiteral("send_failed"),
              {{QStringLiteral("id"), m->id}, {QStringLiteral("role"), QStringLiteral("user")}});
    statusChangedLocked(m->id, ChatMessageStatus::failed);
}

QString ChatSessionStore::beginAssistantMessage(const std::optional<QString>& senderName) {
    return beginAssistantMessage(senderName, QString());
}

QString ChatSessionStore::beginAssistantMessage(const std::optional<QString>& senderName,
                                                const QString& besideID) {
    std::lock_guard guard(lock_);
    const QString id = assistantID_();
    ChatMessage m(id, ChatRole::assistant, ChatMessageStatus::streaming, QString());
    m.senderName = senderName;
    m.startedAtMs = nowMs();
    const auto beside =
        besideID.isEmpty() ? held_.end() : std::find_if(held_.begin(), held_.end(), [&](const HeldLine& h) {
            return h.message.id == besideID;
        });
    if (beside != held_.end()) {
        held_.push_back(HeldLine{beside->holdAs, std::move(m)});
    } else {
        messages_.push_back(std::move(m));
    }
    statusChangedLocked(id, ChatMessageStatus::streaming);
    return id;
}

void ChatSessionStore::appendDelta(const QString& id, const QString& chunk) {
    std::lock_guard guard(lock_);
    ChatMessage* m = findLocked(id);
    if (!m) {
        return;
    }
    m->text += chunk;
    if (!ChatMessageStatuses::isFinal(m->status)) {
        m->status = ChatMessageStatus::streaming;
    }
}

void ChatSessionStore::recordToolUpdate(const QString& id, const QString& name, const QString& status) {
    std::lock_guard guard(lock_);
    ChatMessage* m = findLocked(id);
    if (!m) {
        return;
    }
    const QString trimmedName = text::trimmedWhitespaceAndNewlines(name);
    if (trimmedName.isEmpty()) {
        return;
    }
    const QString trimmedStatus = text::trimmedWhitespaceAndNewlines(status);
    const int64_t now = nowMs();
    std::vector<ChatProgressStep> steps = m->progressSteps.value_or(std::vector<ChatProgressStep>{});
    const bool completing = isCompleting(trimmedStatus);
    const bool failing = !completing && isFailing(trimmedStatus);
    const bool ending = completing || failing;
    const ChatProgressStepStatus ended =
        failing ? ChatProgressStepStatus::failed : ChatProgressStepStatus::done;
    std::optional<QString> detail;
    if (!trimmedStatus.isEmpty()) {
        detail = text::graphemePrefix(trimmedStatus, kMaxDetailChars);
    }

    bool append = true;
    if (!steps.empty() && steps.back().status == ChatProgressStepStatus::inProgress) {
        ChatProgressStep& last = steps.back();
        if (last.title == trimmedName) {
            last.detail = detail;
            if (ending) {
                last.status = ended;
                last.completedAtMs = now;
            }
            append = false;
        } else {
            last.status = ChatProgressStepStatus::done;
            last.completedAtMs = now;
        }
    }
    if (append) {
        ChatProgressStep step{
            .id = freshUUID(),
            .title = text::graphemePrefix(trimmedName, kMaxTitleChars),
            .detail = detail,
            .status = ending ? ended : ChatProgressStepStatus::inProgress,
            .startedAtMs = now,
            .completedAtMs = ending ? std::optional<int64_t>(now) : std::nullopt,
        };
        steps.push_back(std::move(step));
    }
    if (steps.size() > maxProgressSteps) {
        steps.erase(steps.begin(), steps.end() - static_cast<std::ptrdiff_t>(maxProgressSteps));
    }
    m->progressSteps = std::move(steps);
    m->toolSummary =
        trimmedStatus.isEmpty() ? trimmedName : trimmedName + QStringLiteral(" · ") + trimmedStatus;
}

void ChatSessionStore::finishAssistant(const QString& id, ChatMessageStatus status) {
    std::lock_guard guard(lock_);
    ChatMessage* m = findLocked(id);
    if (!m) {
        return;
    }
    const int64_t now = nowMs();
    m->completedAtMs = now;
    if (m->progressSteps) {
        for (auto& step : *m->progressSteps) {
            if (step.status == ChatProgressStepStatus::inProgress) {
                step.status = status == ChatMessageStatus::failed ? ChatProgressStepStatus::failed
                                                                  : ChatProgressStepStatus::done;
                step.completedAtMs = now;
            }
        }
    }
    updateLocked(id, m->text, status);
}

void ChatSessionStore::stopStreaming() {
    std::lock_guard guard(lock_);
    if (messages_.empty()) {
        return;
    }
    const ChatMessage& last = messages_.back();
    if (last.role == ChatRole::assistant && last.status == ChatMessageStatus::streaming) {
        // Set the last line directly: with duplicate ids, a find by id could
        // reach an earlier line.
        messages_.back().status = ChatMessageStatus::stopped;
        statusChangedLocked(last.id, ChatMessageStatus::stopped);
    }
}

void ChatSessionStore::attachApproval(const QString& messageID, const ApprovalCard& card) {
    std::lock_guard guard(lock_);
    if (ChatMessage* m = findLocked(messageID)) {
        m->approval = card;
    }
}

std::optional<ApprovalCard> ChatSessionStore::approvalCard(const QString& messageID) const {
    std::lock_guard guard(lock_);
    if (const ChatMessage* m = findLocked(messageID)) {
        return m->approval;
    }
    return std::nullopt;
}

void ChatSessionStore::setApprovalState(const QString& messageID, ApprovalState state) {
    std::lock_guard guard(lock_);
    ChatMessage* m = findLocked(messageID);
    if (m && m->approval) {
        m->approval->state = state;
    }
}

void ChatSessionStore::replaceMessages(std::vector<ChatMessage> messages) {
    std::lock_guard guard(lock_);
    messages_ = std::move(messages);
}

std::vector<QString> ChatSessionStore::switchMessages(std::vector<ChatMessage> messages,
                                                      const std::optional<QString>& holdAs) {
    std::lock_guard guard(lock_);
    std::vector<QString> heldNow;
    if (holdAs) {
        auto hold = [&](ChatMessage& m) {
            heldNow.push_back(m.id);
            held_.push_back(HeldLine{*holdAs, std::move(m)});
        };
        for (size_t i = 0; i < messages_.size(); ++i) {
            ChatMessage& m = messages_[i];
            const bool openReply = m.role == ChatRole::assistant && m.status == ChatMessageStatus::streaming;
            const bool lastQuestion = m.role == ChatRole::user && i + 1 == messages_.size();
            if (openReply || lastQuestion) {
                hold(m);
            }
        }
    }
    messages_ = std::move(messages);
    for (ChatMessage& m : messages_) {
        const auto back =
            std::find_if(held_.begin(), held_.end(), [&](const HeldLine& h) { return h.message.id == m.id; });
        if (back != held_.end()) {
            m = std::move(back->message);
            held_.erase(back);
            std::erase(heldNow, m.id);
        }
    }
    return heldNow;
}

std::vector<ChatSessionStore::HeldLine> ChatSessionStore::heldLines() const {
    std::lock_guard guard(lock_);
    return held_;
}

bool ChatSessionStore::isHeld(const QString& id) const {
    std::lock_guard guard(lock_);
    return std::any_of(held_.begin(), held_.end(), [&](const HeldLine& h) { return h.message.id == id; });
}

void ChatSessionStore::releaseHeld(const QString& id) {
    std::lock_guard guard(lock_);
    std::erase_if(held_, [&](const HeldLine& h) { return h.message.id == id; });
}

void ChatSessionStore::submit(const QString& text, const ScriptedReplyGenerator& generator) {
    std::lock_guard guard(lock_);
    submitLocked(text, generator);
}

void ChatSessionStore::submitLocked(const QString& text, const ScriptedReplyGenerator& generator) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    const QString id = makeID_();
    logLocked(QStringLiteral("send_requested"),
              {{QStringLiteral("id"), id},
               {QStringLiteral("role"), QStringLiteral("user")},
               {QStringLiteral("chars"), QString::number(text::graphemeCount(trimmed))}});
    messages_.push_back(ChatMessage(id, ChatRole::user, ChatMessageStatus::sending, trimmed));
    // The line just appended is the last one; set it directly so that a
    // duplicate id earlier in the list cannot take the update.
    messages_.back().status = ChatMessageStatus::sent;
    statusChangedLocked(id, ChatMessageStatus::sent);
    if (trimmed == QStringLiteral("/fail")) {
        failedReplyLocked();
    } else {
        scriptedReplyLocked(generator);
    }
}

void ChatSessionStore::failedReplyLocked() {
    const QString id = assistantID_();
    messages_.push_back(ChatMessage(id, ChatRole::assistant, ChatMessageStatus::failed, QString()));
    logLocked(QStringLiteral("send_failed"),
              {{QStringLiteral("id"), id}, {QStringLiteral("role"), QStringLiteral("assistant")}});
    statusChangedLocked(id, ChatMessageStatus::failed);
}

void ChatSessionStore::scriptedReplyLocked(const ScriptedReplyGenerator& generator) {
    const QString id = assistantID_();
    messages_.push_back(ChatMessage(id, ChatRole::assistant, ChatMessageStatus::streaming, QString()));
    const size_t index = messages_.size() - 1;
    statusChangedLocked(id, ChatMessageStatus::streaming);

    auto update = [&](const QString& text, ChatMessageStatus status) {
        ChatMessage& line = messages_[index];
        line.text = text;
        line.status = status;
        statusChangedLocked(id, status);
    };

    QString accumulated;
    ChatMessageStatus finalStatus = ChatMessageStatus::done;
    long long streamed = 0;
    for (const QString& chunk : generator.chunks) {
        accumulated += chunk;
        ++streamed;
        if (generator.stopAfterChunks && streamed >= *generator.stopAfterChunks) {
            finalStatus = ChatMessageStatus::stopped;
            break;
        }
        update(accumulated, ChatMessageStatus::streaming);
    }
    update(accumulated, finalStatus);
}

void ChatSessionStore::retryLastFailure(const ScriptedReplyGenerator& generator) {
    std::lock_guard guard(lock_);
    if (messages_.empty()) {
        return;
    }
    const ChatMessage& last = messages_.back();
    if (last.role == ChatRole::assistant && last.status == ChatMessageStatus::failed) {
        messages_.pop_back();
        scriptedReplyLocked(generator);
    }
}

void ChatSessionStore::retryFailedUser(const QString& id, const ScriptedReplyGenerator& generator) {
    QString text;
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(messages_.begin(), messages_.end(),
                               [&](const ChatMessage& m) { return m.id == id; });
        if (it == messages_.end() || it->role != ChatRole::user || it->status != ChatMessageStatus::failed) {
            return;
        }
        text = it->text;
        messages_.erase(it);
    }
    submit(text, generator);
}

} // namespace mirel
