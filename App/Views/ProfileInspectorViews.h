#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mirel::app {

// What the bot and user profile pages show beyond the session's members:
// the bot page's facts, the user page's palette and its colour parser, and
// the pages' time stamps.
class ProfileInspectorRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The avatar colours the user page offers, in order.
    Q_PROPERTY(QStringList paletteHexes READ paletteHexes CONSTANT)

public:
    explicit ProfileInspectorRules(QObject* parent = nullptr) : QObject(parent) {}
    static ProfileInspectorRules* create(QQmlEngine*, QJSEngine*) { return new ProfileInspectorRules; }

    static QStringList paletteHexes();

    // The bot page's facts for `botID`, read from the session (an
    // AppSession; anything else gives the facts of no bot): {name ("Bot"
    // without a bot), kindLabel ("群聊助手" for a group, else "专属 Bot"),
    // tagsText (the tags joined by " · ", empty without tags), createdAtText,
    // workspaceName (trimmed; the default workspace's name when blank),
    // messageCount, isGroup, status (raw text), colorHex (absent without a
    // bot)}.
    Q_INVOKABLE QVariantMap botFacts(QObject* session, const QString& botID) const;
    // Local time as "yyyy-MM-dd HH:mm"; "—" for an invalid or absent time.
    Q_INVOKABLE QString stampText(const QVariant& time) const;
    // The colour of a text of exactly six hexadecimal digits once every
    // character that is not a letter, mark or digit is removed from both
    // ends; undefined otherwise.
    Q_INVOKABLE QVariant colorFromHex(const QString& text) const;
    static std::optional<QColor> parseHex(const QString& text);
};

} // namespace mirel::app
