#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Chat/ChatMessage.h"
#include "Values/DemoBot.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// What a transcript entry shows and hands on that depends on more than its
// own message: which bot wrote a reply, and the quote a reply button makes.
namespace MessageBlockRules {
// The longest reply excerpt, in user-perceived characters.
inline constexpr qsizetype replyExcerptLength = 48;

// The bot behind an assistant line: the first non-group bot named exactly
// `senderName`; else, outside a group chat, the current bot; else (a group
// chat's reply that names no bot) none, so the group signs it.
std::optional<DemoBot> resolvedAssistantBot(const std::vector<DemoBot>& bots,
                                            const std::optional<QString>& senderName, bool isGroupChat,
                                            const std::optional<DemoBot>& currentBot);

// The title over an assistant line: a non-empty sender name, else the
// resolved bot's name, else the current bot's, else "Mirel".
QString resolvedAssistantName(const std::optional<QString>& senderName,
                              const std::optional<DemoBot>& resolved,
                              const std::optional<DemoBot>& currentBot);

// "我" for the user's own lines; for a reply its sender name whenever it has
// one (even an empty one), else the current bot's name, else "Mirel".
QString replyAuthor(ChatRole role, const std::optional<QString>& senderName,
                    const std::optional<DemoBot>& currentBot);

// The text with each line feed turned into a space, cut to its first 48
// user-perceived characters with nothing appended.
QString replyExcerpt(const QString& text);
} // namespace MessageBlockRules

// The same for QML as the singleton `MessageBlockRules`. `bots` is the
// session's BotListModel; `currentBotID` names the current bot; a sender
// name that is undefined or null is absent. A bot comes back as the bot with
// no id when there is none.
class MessageBlockRulesQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageBlockRules)
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE mirel::app::DemoBot resolvedAssistantBot(QObject* bots, const QVariant& senderName,
                                                         bool isGroupChat, const QString& currentBotID) const;
    Q_INVOKABLE QString resolvedAssistantName(QObject* bots, const QVariant& senderName, bool isGroupChat,
                                              const QString& currentBotID) const;
    // The quote of the message's reply button; `role` is the raw role text.
    Q_INVOKABLE mirel::app::ReplyQuote replyQuote(QObject* bots, const QString& role,
                                                  const QVariant& senderName, const QString& text,
                                                  const QString& currentBotID) const;
    // The trimmed text is empty (white space and line breaks only).
    Q_INVOKABLE bool isBlank(const QString& text) const;
    // `text` as rich text that shows every character as written, its spaces
    // and line breaks kept, with `lineSpacing` pixels between lines.
    Q_INVOKABLE QString verbatimRichText(const QString& text, double lineSpacing) const;
};

} // namespace mirel::app
