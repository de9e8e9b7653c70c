#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// What the bot context menu's colour popover computes: the eighteen
// swatches, the colour it marks as chosen and the text of a colour picked in
// the colour well.
class BotRenameSupportQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BotRenameSupport)
    QML_SINGLETON
    // Three rows of six, in display order.
    Q_PROPERTY(QStringList colorSwatches READ colorSwatches CONSTANT)

public:
    using QObject::QObject;

    static inline const QString fallbackHex = QStringLiteral("#22C98A");

    static QStringList colorSwatches();
    // The colour the popover marks for the bot `botID` of the session's
    // BotListModel `bots`: its stored colour upper-cased, "#22C98A" for a
    // bot without one of its own ("#8E8E93") or an unknown id.
    Q_INVOKABLE static QString currentHex(QObject* bots, const QString& botID);
    // "#RRGGBB" of the colour in sRGB, each channel rounded half away from
    // zero; "" for an invalid colour.
    Q_INVOKABLE static QString hexOfColor(const QColor& color);
    // Both upper-cased and equal.
    Q_INVOKABLE static bool sameHex(const QString& a, const QString& b);
};

} // namespace mirel::app
