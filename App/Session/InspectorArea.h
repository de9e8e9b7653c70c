#pragma once

#include <vector>

#include "Models/InspectorTabListModel.h"
#include "Models/MemoryEntryListModel.h"
#include "Session/SessionArea.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The right-hand inspector: its tabs and the active one, the launcher, and
// the state of the panels it hosts (the memory panel's rows, the plug-ins'
// switches).
class InspectorArea : public mirel::app::SessionArea {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the session.")

    Q_PROPERTY(mirel::app::InspectorTabListModel* inspectorTabs READ inspectorTabsModel CONSTANT)
    Q_PROPERTY(QString activeInspectorID READ activeInspectorID WRITE setActiveInspectorID NOTIFY
                   activeInspectorIDChanged)
    Q_PROPERTY(bool showsLauncher READ showsLauncher WRITE setShowsLauncher NOTIFY showsLauncherChanged)
    Q_PROPERTY(mirel::app::MemoryEntryListModel* memoryEntries READ memoryEntriesModel CONSTANT)
    Q_PROPERTY(
        bool pluginMarkdownOn READ pluginMarkdownOn WRITE setPluginMarkdownOn NOTIFY pluginMarkdownOnChanged)
    Q_PROPERTY(
        bool pluginMermaidOn READ pluginMermaidOn WRITE setPluginMermaidOn NOTIFY pluginMermaidOnChanged)
    // The plug-ins panel's stored switches: each "mirel.plugin.*" key of
    // pluginSwitchKeys to its value in the user defaults (or its default).
    Q_PROPERTY(QVariantMap pluginSwitches READ pluginSwitches NOTIFY pluginSwitchesChanged)

public:
    static inline const QString filesInspectorID = QStringLiteral("insp.files");

    // Starts with the one files tab, active.
    explicit InspectorArea(AppSession& session);

    InspectorTabListModel* inspectorTabsModel() { return &inspectorTabs_; }
    const std::vector<InspectorItem>& inspectorTabs() const { return inspectorTabs_.rows(); }
    void setInspectorTabs(std::vector<InspectorItem> tabs);
    QString activeInspectorID() const { return activeInspectorID_; }
    void setActiveInspectorID(const QString& id);
    bool showsLauncher() const { return showsLauncher_; }
    void setShowsLauncher(bool shows);
    MemoryEntryListModel* memoryEntriesModel() { return &memoryEntries_; }
    const std::vector<MemoryDemoEntry>& memoryEntries() const { return memoryEntries_.rows(); }
    void setMemoryEntries(std::vector<MemoryDemoEntry> entries);
    bool pluginMarkdownOn() const { return pluginMarkdownOn_; }
    void setPluginMarkdownOn(bool on);
    bool pluginMermaidOn() const { return pluginMermaidOn_; }
    void setPluginMermaidOn(bool on);
    // The five stored switch keys with their first-launch values, in the
    // panel's order.
    static const std::vector<std::pair<QString, bool>>& pluginSwitchKeys();
    QVariantMap pluginSwitches() const;
    // Stores one of the keys above; any other key is ignored.
    Q_INVOKABLE void setPluginSwitch(const QString& key, bool on);

    // Activates the tab with the item's id, appending the item first when
    // no tab has that id.
    void activateOrAppendTab(const InspectorItem& item);
    // Activates the first tab of `kind` that shows no file, else appends a
    // new one ("insp.<kind>.<6 characters>", the kind's default title).
    void activateOrAppendTab(InspectorKind kind);
    // Removes the tab; none when no tab has that id.
    std::optional<InspectorItem> removeTab(const QString& tabID);

Q_SIGNALS:
    void activeInspectorIDChanged();
    void showsLauncherChanged();
    void pluginMarkdownOnChanged();
    void pluginMermaidOnChanged();
    void pluginSwitchesChanged();
    // The engine changed memory ("memory.updated"): its scope word and
    // target id, empty when it named none.
    void memoryUpdated(const QString& scope, const QString& targetId);

private:
    InspectorTabListModel inspectorTabs_;
    QString activeInspectorID_ = filesInspectorID;
    bool showsLauncher_ = false;
    MemoryEntryListModel memoryEntries_;
    bool pluginMarkdownOn_ = true;
    bool pluginMermaidOn_ = true;
};

} // namespace mirel::app
