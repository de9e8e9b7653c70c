#include "Views/MessageBlockRules.h"

#include "Models/BotListModel.h"
#include "Seams/TextRules.h"
#include "Views/ChatProcessCards.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

namespace {

const QString fallbackName = QStringLiteral("Mirel");

const std::vector<DemoBot>& botsOf(QObject* model) {
    static const std::vector<DemoBot> none;
    auto* bots = qobject_cast<BotListModel*>(model);
    return bots ? bots->rows() : none;
}

std::optional<DemoBot> botWithID(const std::vector<DemoBot>& bots, const QString& id) {
    for (const DemoBot& bot : bots) {
        if (bot.id == id) {
            return bot;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<DemoBot> MessageBlockRules::resolvedAssistantBot(const std::vector<DemoBot>& bots,
                                                               const std::optional<QString>& senderName,
                                                               bool isGroupChat,
                                                               const std::optional<DemoBot>& currentBot) {
    if (senderName) {
        for (const DemoBot& bot : bots) {
            if (!bot.isGroup && bot.name == *senderName) {
                return bot;
            }
        }
    }
    // In a group chat a reply that names no bot of the roster is the
    // group's own: no other bot (one that may not even be a member) signs it.
    if (!isGroupChat) {
        return currentBot;
    }
    return std::nullopt;
}

QString MessageBlockRules::resolvedAssistantName(const std::optional<QString>& senderName,
                                                 const std::optional<DemoBot>& resolved,
                                                 const std::optional<DemoBot>& currentBot) {
    if (senderName && !senderName->isEmpty()) {
        return *senderName;
    }
    if (resolved) {
        return resolved->name;
    }
    if (currentBot) {
        return currentBot->name;
    }
    return fallbackName;
}

QString MessageBlockRules::replyAuthor(ChatRole role, const std::optional<QString>& senderName,
                                       const std::optional<DemoBot>& currentBot) {
    if (role == ChatRole::user) {
        return QStringLiteral("我");
    }
    if (senderName) {
        return *senderName;
    }
    return currentBot ? currentBot->name : fallbackName;
}

QString MessageBlockRules::replyExcerpt(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text::graphemePrefix(flat, replyExcerptLength);
}

DemoBot MessageBlockRulesQml::resolvedAssistantBot(QObject* bots, const QVariant& senderName,
                                                   bool isGroupChat, const QString& currentBotID) const {
    const auto& rows = botsOf(bots);
    const auto bot = MessageBlockRules::resolvedAssistantBot(
        rows, ChatProcessCardsQml::optionalText(senderName), isGroupChat, botWithID(rows, currentBotID));
    return bot.value_or(DemoBot());
}

QString MessageBlockRulesQml::resolvedAssistantName(QObject* bots, const QVariant& senderName,
                                                    bool isGroupChat, const QString& currentBotID) const {
    const auto& rows = botsOf(bots);
    const auto sender = ChatProcessCardsQml::optionalText(senderName);
    const auto current = botWithID(rows, currentBotID);
    return MessageBlockRules::resolvedAssistantName(
        sender, MessageBlockRules::resolvedAssistantBot(rows, sender, isGroupChat, current), current);
}

ReplyQuote MessageBlockRulesQml::replyQuote(QObject* bots, const QString& role, const QVariant& senderName,
                                            const QString& text, const QString& currentBotID) const {
    const auto current = botWithID(botsOf(bots), currentBotID);
    const ChatRole chatRole = fromRawValue<ChatRole>(role).value_or(ChatRole::assistant);
    return ReplyQuote{
        MessageBlockRules::replyAuthor(chatRole, ChatProcessCardsQml::optionalText(senderName), current),
        MessageBlockRules::replyExcerpt(text)};
}

bool MessageBlockRulesQml::isBlank(const QString& text) const {
    return text::isBlank(text);
}

QString MessageBlockRulesQml::verbatimRichText(const QString& text, double lineSpacing) const {
    QString html = QStringLiteral("<p style=\"margin:0;white-space:pre-wrap;line-height:%1px;"
                                  "-qt-line-height-type:line-distance;\">")
                       .arg(lineSpacing);
    appendHtmlEscapedBreakable(html, text);
    html += QStringLiteral("</p>");
    return html;
}

} // namespace mirel::app
