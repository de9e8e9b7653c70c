#include "Views/ProfileInspectorViews.h"

#include <QCoreApplication>

#include "Seams/TextRules.h"
#include "L10n.h"
#include "Session/AppSession.h"

namespace mirel::app {

namespace {

// Letters, marks and digits in the Unicode sense.
bool isAlphanumeric(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString trimmedToAlphanumerics(const QString& text) {
    const QList<uint> scalars = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = scalars.size();
    while (first < last && !isAlphanumeric(scalars[first])) {
        ++first;
    }
    while (last > first && !isAlphanumeric(scalars[last - 1])) {
        --last;
    }
    const QList<uint> kept = scalars.mid(first, last - first);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

} // namespace

QStringList ProfileInspectorRules::paletteHexes() {
    return {QStringLiteral("#2563EB"), QStringLiteral("#0EA5E9"), QStringLiteral("#10B981"),
            QStringLiteral("#8B5CF6"), QStringLiteral("#F59E0B"), QStringLiteral("#EF4444"),
            QStringLiteral("#64748B")};
}

QVariantMap ProfileInspectorRules::botFacts(QObject* session, const QString& botID) const {
    auto* s = qobject_cast<AppSession*>(session);
    const DemoBot* bot = s ? s->roster()->botsModel()->find(botID) : nullptr;
    QVariantMap facts{
        {QStringLiteral("name"), bot ? bot->name : QStringLiteral("Bot")},
        {QStringLiteral("kindLabel"),
         bot && bot->isGroup ? QCoreApplication::translate("BotProfileInspectorView", "群聊助手")
                             : QCoreApplication::translate("BotProfileInspectorView", "专属 Bot")},
        {QStringLiteral("tagsText"), bot ? bot->tagList().join(QStringLiteral(" · ")) : QString()},
        {QStringLiteral("createdAtText"), bot ? stampText(bot->createdAt) : QStringLiteral("—")},
        {QStringLiteral("isGroup"), bot && bot->isGroup},
        {QStringLiteral("status"), bot ? rawValue(bot->status) : QStringLiteral("idle")},
        {QStringLiteral("messageCount"), s ? qsizetype(s->messagesOfBot(botID).size()) : 0},
    };
    const QString workspace = bot ? text::trimmedWhitespaceAndNewlines(bot->workspace) : QString();
    facts.insert(QStringLiteral("workspaceName"),
                 workspace.isEmpty() ? design::L10n::Sidebar::defaultWorkspace() : workspace);
    if (bot) {
        facts.insert(QStringLiteral("colorHex"), bot->iconColorHex);
    }
    return facts;
}

QString ProfileInspectorRules::stampText(const QVariant& time) const {
    const QDateTime t = time.toDateTime();
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

std::optional<QColor> ProfileInspectorRules::parseHex(const QString& text) {
    const QString digits = trimmedToAlphanumerics(text);
    if (text::graphemeCount(digits) != 6) {
        return std::nullopt;
    }
    uint value = 0;
    for (const QChar c : digits) {
        const int digit = c.isDigit() && c.unicode() < 0x80                  ? c.unicode() - '0'
                          : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - 'a' + 10
                          : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10
                                                                             : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + uint(digit);
    }
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

QVariant ProfileInspectorRules::colorFromHex(const QString& text) const {
    const std::optional<QColor> color = parseHex(text);
    return color ? QVariant(*color) : QVariant();
}

} // namespace mirel::app
