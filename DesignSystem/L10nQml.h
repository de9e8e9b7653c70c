#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "MirelTokens.h"

class QQmlEngine;
class QJSEngine;

namespace mirel::design {

// The formatting functions of `L10n.Settings` for QML.
class L10nSettingsGroup : public MirelConstantMap {
    Q_OBJECT
public:
    explicit L10nSettingsGroup(QObject* parent) : MirelConstantMap(this, parent) {}
    Q_INVOKABLE QString coldStart(qint64 ms) const;
    // Takes a double because QML numbers are doubles; negative or fractional
    // byte counts are cut to whole non-negative bytes first.
    Q_INVOKABLE QString rss(double bytes) const;
};

// The formatting function of `L10n.Chat` for QML.
class L10nChatGroup : public MirelConstantMap {
    Q_OBJECT
public:
    explicit L10nChatGroup(QObject* parent) : MirelConstantMap(this, parent) {}
    Q_INVOKABLE QString simulatedReply(qint64 characterCount) const;
};

// `L10n` as QML reads it: `L10n.Chrome.toggleLeft`, `L10n.Settings.coldStart(ms)`.
class L10nQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON

    Q_PROPERTY(QQmlPropertyMap* Layout READ layout CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Chrome READ chrome CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Sidebar READ sidebar CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Settings READ settings CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Panel READ panel CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Demo READ demo CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Chat READ chat CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Workspace READ workspace CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Preview READ preview CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Terminal READ terminal CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* Launcher READ launcher CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* AllBots READ allBots CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* PluginShell READ pluginShell CONSTANT)
    Q_PROPERTY(QQmlPropertyMap* MemoryShell READ memoryShell CONSTANT)

public:
    explicit L10nQml(QObject* parent = nullptr);
    static L10nQml* create(QQmlEngine*, QJSEngine*);

    QQmlPropertyMap* layout() const { return group("Layout"); }
    QQmlPropertyMap* chrome() const { return group("Chrome"); }
    QQmlPropertyMap* sidebar() const { return group("Sidebar"); }
    QQmlPropertyMap* settings() const { return group("Settings"); }
    QQmlPropertyMap* panel() const { return group("Panel"); }
    QQmlPropertyMap* demo() const { return group("Demo"); }
    QQmlPropertyMap* chat() const { return group("Chat"); }
    QQmlPropertyMap* workspace() const { return group("Workspace"); }
    QQmlPropertyMap* preview() const { return group("Preview"); }
    QQmlPropertyMap* terminal() const { return group("Terminal"); }
    QQmlPropertyMap* launcher() const { return group("Launcher"); }
    QQmlPropertyMap* allBots() const { return group("AllBots"); }
    QQmlPropertyMap* pluginShell() const { return group("PluginShell"); }
    QQmlPropertyMap* memoryShell() const { return group("MemoryShell"); }

private:
    QQmlPropertyMap* group(const char* name) const;

    QHash<QString, MirelConstantMap*> groups_;
};

} // namespace mirel::design
