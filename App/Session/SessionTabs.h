#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Logging/ComponentLogger.h"
#include "Session/InspectorArea.h"
#include "Session/InspectorPaneLayout.h"

namespace mirel::app {

class AppSession;

// The session's operations on the open files and the inspector's tabs,
// owned by AppSession and reached by the views as `session.tabs`: opening
// and closing files and tabs, the launcher's tools, the terminal's tab and
// the profiles shown in the inspector. Each saves the panel state through
// the session.
class SessionTabs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

public:
    SessionTabs(AppSession& session, ComponentLogger log);

    // Selects the file, adds it to the open files and, with `inInspector`,
    // shows it in its own preview tab; then saves the panel state. An id that
    // resolves to no node, or to a folder, changes nothing.
    Q_INVOKABLE void openFile(const QString& fileID, bool inInspector);
    // Closes the file's tab and every inspector tab showing it, moving the
    // selection and the active tab on; then saves the panel state.
    Q_INVOKABLE void closeFile(const QString& fileID);
    // Closes the launcher and activates the first tab of that kind showing
    // no file, else appends a new one; then saves the panel state. A
    // terminal tab opens with the terminal panel's reveal instead.
    Q_INVOKABLE void openInspector(mirel::app::InspectorKinds::InspectorKind kind);
    // The tab bar's close: the file a tab showed leaves the open files, the
    // last remaining tab becomes active when the active one closed (none
    // when no tab remains); logs "ui.tabs" "tab_closed".
    Q_INVOKABLE void closeInspectorTab(const QString& tabID);
    // The terminal's inspector tab: activates the first tab of kind terminal,
    // else appends "insp.terminal" titled "zsh" and activates it; then saves
    // the panel state.
    void showTerminalInspectorTab();
    // The inspector's terminal tab, when it is the active tab.
    std::optional<QString> shownTerminalInspectorTab();
    // The terminal's close: like closeInspectorTab() for the tabs, but falls
    // back to "insp.files" and leaves the open files alone.
    Q_INVOKABLE void closeInspector(const QString& tabID);

    // The panel a launcher's tool names ("terminal", "files", "memory",
    // "board"), opened as openInspector() opens its kind; any other text
    // does nothing.
    Q_INVOKABLE void openInspectorTool(const QString& tool);
    // The bot's profile ("insp.botProfile.<id>", titled with its name and
    // " 简介", "Bot 简介" for an id of no bot) or the user's
    // ("insp.userProfile", the stored display name and " 的资料"). The IDE
    // layout shows it in its sheet (ideProfileTarget; nothing else changes);
    // the chat layout closes the launcher, expands a collapsed right pane
    // (and keeps the layout), replaces the tab of that id in place or
    // appends it, activates it and saves the panel state. From QML `layout`
    // is the layout controller; any other object does nothing.
    Q_INVOKABLE void openBotProfile(const QString& botID, QObject* layout);
    Q_INVOKABLE void openUserProfile(QObject* layout);
    void openBotProfile(const QString& botID, InspectorPaneLayout& layout);
    void openUserProfile(InspectorPaneLayout& layout);

    // A renamed bot's profile keeps its name: the inspector's profile tabs
    // and the IDE sheet's target are titled again from the bots as they
    // are now. Nothing changes when every title is current.
    void retitleBotProfiles();

private:
    void openProfileInspectorItem(const InspectorItem& item, InspectorPaneLayout& layout);

    AppSession& session_;
    ComponentLogger log_;
};

} // namespace mirel::app
