#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "L10n.h"
#include "L10nTable.inc"

class QQmlEngine;
class QJSEngine;

namespace mirel::design {

// One group of `L10n` as QML reads it: each text of the table is a constant
// property of its group's type, so that the tools see every name.
#define MIREL_L10N_QML_TEXT(group, name, key, text)                                                          \
    Q_PROPERTY(QString name READ name CONSTANT)                                                              \
    const QString& name() const {                                                                            \
        return L10n::group::name();                                                                          \
    }

class L10nLayoutGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Layout(MIREL_L10N_QML_TEXT)
};

class L10nChromeGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Chrome(MIREL_L10N_QML_TEXT)
};

class L10nSidebarGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Sidebar(MIREL_L10N_QML_TEXT)
};

class L10nSettingsGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Settings(MIREL_L10N_QML_TEXT) Q_INVOKABLE QString coldStart(qint64 ms) const;
    // Takes a double because QML numbers are doubles; negative or fractional
    // byte counts are cut to whole non-negative bytes first.
    Q_INVOKABLE QString rss(double bytes) const;
};

class L10nPanelGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Panel(MIREL_L10N_QML_TEXT)
};

class L10nDemoGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Demo(MIREL_L10N_QML_TEXT)
};

class L10nChatGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Chat(MIREL_L10N_QML_TEXT) Q_INVOKABLE QString simulatedReply(qint64 characterCount) const;
};

class L10nWorkspaceGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Workspace(MIREL_L10N_QML_TEXT)
};

class L10nPreviewGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Preview(MIREL_L10N_QML_TEXT)
};

class L10nTerminalGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Terminal(MIREL_L10N_QML_TEXT)
};

class L10nLauncherGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_Launcher(MIREL_L10N_QML_TEXT)
};

class L10nAllBotsGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_AllBots(MIREL_L10N_QML_TEXT)
};

class L10nPluginShellGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_PluginShell(MIREL_L10N_QML_TEXT)
};

class L10nMemoryShellGroup : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;
    MIREL_L10N_MemoryShell(MIREL_L10N_QML_TEXT)
};

#undef MIREL_L10N_QML_TEXT

// `L10n` as QML reads it: `L10n.Chrome.toggleLeft`, `L10n.Settings.coldStart(ms)`.
class L10nQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON

    Q_PROPERTY(mirel::design::L10nLayoutGroup* Layout READ layout CONSTANT)
    Q_PROPERTY(mirel::design::L10nChromeGroup* Chrome READ chrome CONSTANT)
    Q_PROPERTY(mirel::design::L10nSidebarGroup* Sidebar READ sidebar CONSTANT)
    Q_PROPERTY(mirel::design::L10nSettingsGroup* Settings READ settings CONSTANT)
    Q_PROPERTY(mirel::design::L10nPanelGroup* Panel READ panel CONSTANT)
    Q_PROPERTY(mirel::design::L10nDemoGroup* Demo READ demo CONSTANT)
    Q_PROPERTY(mirel::design::L10nChatGroup* Chat READ chat CONSTANT)
    Q_PROPERTY(mirel::design::L10nWorkspaceGroup* Workspace READ workspace CONSTANT)
    Q_PROPERTY(mirel::design::L10nPreviewGroup* Preview READ preview CONSTANT)
    Q_PROPERTY(mirel::design::L10nTerminalGroup* Terminal READ terminal CONSTANT)
    Q_PROPERTY(mirel::design::L10nLauncherGroup* Launcher READ launcher CONSTANT)
    Q_PROPERTY(mirel::design::L10nAllBotsGroup* AllBots READ allBots CONSTANT)
    Q_PROPERTY(mirel::design::L10nPluginShellGroup* PluginShell READ pluginShell CONSTANT)
    Q_PROPERTY(mirel::design::L10nMemoryShellGroup* MemoryShell READ memoryShell CONSTANT)

public:
    explicit L10nQml(QObject* parent = nullptr) : QObject(parent) {}
    static L10nQml* create(QQmlEngine*, QJSEngine*);

    L10nLayoutGroup* layout() const { return layout_; }
    L10nChromeGroup* chrome() const { return chrome_; }
    L10nSidebarGroup* sidebar() const { return sidebar_; }
    L10nSettingsGroup* settings() const { return settings_; }
    L10nPanelGroup* panel() const { return panel_; }
    L10nDemoGroup* demo() const { return demo_; }
    L10nChatGroup* chat() const { return chat_; }
    L10nWorkspaceGroup* workspace() const { return workspace_; }
    L10nPreviewGroup* preview() const { return preview_; }
    L10nTerminalGroup* terminal() const { return terminal_; }
    L10nLauncherGroup* launcher() const { return launcher_; }
    L10nAllBotsGroup* allBots() const { return allBots_; }
    L10nPluginShellGroup* pluginShell() const { return pluginShell_; }
    L10nMemoryShellGroup* memoryShell() const { return memoryShell_; }

private:
    L10nLayoutGroup* layout_ = new L10nLayoutGroup(this);
    L10nChromeGroup* chrome_ = new L10nChromeGroup(this);
    L10nSidebarGroup* sidebar_ = new L10nSidebarGroup(this);
    L10nSettingsGroup* settings_ = new L10nSettingsGroup(this);
    L10nPanelGroup* panel_ = new L10nPanelGroup(this);
    L10nDemoGroup* demo_ = new L10nDemoGroup(this);
    L10nChatGroup* chat_ = new L10nChatGroup(this);
    L10nWorkspaceGroup* workspace_ = new L10nWorkspaceGroup(this);
    L10nPreviewGroup* preview_ = new L10nPreviewGroup(this);
    L10nTerminalGroup* terminal_ = new L10nTerminalGroup(this);
    L10nLauncherGroup* launcher_ = new L10nLauncherGroup(this);
    L10nAllBotsGroup* allBots_ = new L10nAllBotsGroup(this);
    L10nPluginShellGroup* pluginShell_ = new L10nPluginShellGroup(this);
    L10nMemoryShellGroup* memoryShell_ = new L10nMemoryShellGroup(this);
};

} // namespace mirel::design
