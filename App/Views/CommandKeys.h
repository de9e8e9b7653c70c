#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace mirel::app {

// One window command with its key and the texts that show the key.
struct CommandKey {
    QString command; // "toggleLeft", "quickSearch", ...
    QString key;     // the sequence bound, in Qt's portable form ("Ctrl+Shift+B")
    QString title;   // the command's name without its key ("全部 Bot")
    QString hint;    // help text naming the key as this platform writes it ("全部 Bot (Ctrl+Shift+B)")
};

// The one table of the window's commands, the keys that run them and the
// hints that name those keys. Views bind every shortcut through key() and
// show every hint through hint() or keyText(), so a hint never names a key
// that runs nothing. Unknown commands give empty texts.
class CommandKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Every row as {command, key, keyText, title, hint}, in menu order.
    Q_PROPERTY(QVariantList commands READ commands CONSTANT)
    // "Ctrl+\ 折叠/展开左侧边栏 · ..." over every command, for the settings.
    Q_PROPERTY(QString overview READ overview CONSTANT)

public:
    explicit CommandKeys(QObject* parent = nullptr);
    static CommandKeys* create(QQmlEngine*, QJSEngine*) { return new CommandKeys; }

    static const std::vector<CommandKey>& table();
    // The key as the platform writes it ("Ctrl+K").
    static QString keyTextOf(const QString& portableKey);

    Q_INVOKABLE QString key(const QString& command) const;
    Q_INVOKABLE QString keyText(const QString& command) const;
    Q_INVOKABLE QString title(const QString& command) const;
    Q_INVOKABLE QString hint(const QString& command) const;
    QVariantList commands() const;
    QString overview() const;
};

} // namespace mirel::app
