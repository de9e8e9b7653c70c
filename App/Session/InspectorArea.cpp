#include "Session/InspectorArea.h"

#include <algorithm>

#include <QUuid>

#include "Session/AppSession.h"

namespace mirel::app {

InspectorArea::InspectorArea(AppSession& session) : SessionArea(session) {
    inspectorTabs_.setRows({InspectorItem{filesInspectorID, InspectorKind::files,
                                          InspectorKinds::defaultTitle(InspectorKind::files), std::nullopt,
                                          std::nullopt}});
}

void InspectorArea::setInspectorTabs(std::vector<InspectorItem> tabs) {
    inspectorTabs_.setRows(std::move(tabs));
}

void InspectorArea::setActiveInspectorID(const QString& id) {
    if (assign(activeInspectorID_, id)) {
        Q_EMIT activeInspectorIDChanged();
    }
}

void InspectorArea::setShowsLauncher(bool shows) {
    if (assign(showsLauncher_, shows)) {
        Q_EMIT showsLauncherChanged();
    }
}

void InspectorArea::setMemoryEntries(std::vector<MemoryDemoEntry> entries) {
    memoryEntries_.setRows(std::move(entries));
}

void InspectorArea::setPluginMarkdownOn(bool on) {
    if (assign(pluginMarkdownOn_, on)) {
        Q_EMIT pluginMarkdownOnChanged();
    }
}

void InspectorArea::setPluginMermaidOn(bool on) {
    if (assign(pluginMermaidOn_, on)) {
        Q_EMIT pluginMermaidOnChanged();
    }
}

void InspectorArea::activateOrAppendTab(const InspectorItem& item) {
    // Tab ids are unique: an id already present is activated as it is.
    if (inspectorTabs_.indexOfId(item.id) < 0) {
        std::vector<InspectorItem> tabs = inspectorTabs_.rows();
        tabs.push_back(item);
        setInspectorTabs(std::move(tabs));
    }
    setActiveInspectorID(item.id);
}

void InspectorArea::activateOrAppendTab(InspectorKind kind) {
    const std::vector<InspectorItem>& tabs = inspectorTabs_.rows();
    const auto existing = std::find_if(tabs.begin(), tabs.end(), [&](const InspectorItem& tab) {
        return tab.kind == kind && !tab.fileID.has_value();
    });
    if (existing != tabs.end()) {
        setActiveInspectorID(existing->id);
        return;
    }
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
    activateOrAppendTab(InspectorItem{QStringLiteral("insp.") + rawValue(kind) + QLatin1Char('.') + suffix,
                                      kind, InspectorKinds::defaultTitle(kind), std::nullopt, std::nullopt});
}

std::optional<InspectorItem> InspectorArea::removeTab(const QString& tabID) {
    const int at = inspectorTabs_.indexOfId(tabID);
    if (at < 0) {
        return std::nullopt;
    }
    std::vector<InspectorItem> tabs = inspectorTabs_.rows();
    const InspectorItem removed = tabs[size_t(at)];
    tabs.erase(tabs.begin() + at);
    setInspectorTabs(std::move(tabs));
    return removed;
}

const std::vector<std::pair<QString, bool>>& InspectorArea::pluginSwitchKeys() {
    static const std::vector<std::pair<QString, bool>> keys = {
        {QStringLiteral("mirel.plugin.terminal"), true},
        {QStringLiteral("mirel.plugin.sessionSearch"), true},
        {QStringLiteral("mirel.plugin.sessionTitles"), true},
        {QStringLiteral("mirel.plugin.autoReview"), false},
        {QStringLiteral("mirel.plugin.voiceInput"), false},
    };
    return keys;
}

QVariantMap InspectorArea::pluginSwitches() const {
    QVariantMap out;
    const auto& defaults = session().services().defaults();
    for (const auto& [key, fallback] : pluginSwitchKeys()) {
        out.insert(key, defaults ? defaults->boolValue(key, fallback) : fallback);
    }
    return out;
}

void InspectorArea::setPluginSwitch(const QString& key, bool on) {
    const auto& keys = pluginSwitchKeys();
    const bool known = std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
    const auto& defaults = session().services().defaults();
    if (!known || !defaults || pluginSwitches().value(key).toBool() == on) {
        return;
    }
    defaults->setValue(key, on);
    Q_EMIT pluginSwitchesChanged();
}

} // namespace mirel::app
