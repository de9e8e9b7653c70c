// The right-hand inspector's tabs: opening by kind, activating, closing.
#include "AppSession.h"

#include <QUuid>

namespace mirel::app {

void AppSession::activateOrAppendTab(const InspectorItem& item) {
    // Tab ids are unique: an id already present is activated as it is.
    if (inspectorTabs_.indexOfId(item.id) < 0) {
        std::vector<InspectorItem> tabs = inspectorTabs_.rows();
        tabs.push_back(item);
        setInspectorTabs(std::move(tabs));
    }
    setActiveInspectorID(item.id);
}

void AppSession::openInspector(InspectorKind kind) {
    setShowsLauncher(false);
    if (kind == InspectorKind::terminal) {
        // A terminal tab shows the active shell session; it opens through the
        // terminal panel's reveal, which comes with the shells themselves.
        return;
    }
    const std::vector<InspectorItem>& tabs = inspectorTabs_.rows();
    const auto existing = std::find_if(tabs.begin(), tabs.end(), [&](const InspectorItem& tab) {
        return tab.kind == kind && !tab.fileID.has_value();
    });
    if (existing != tabs.end()) {
        setActiveInspectorID(existing->id);
    } else {
        const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
        activateOrAppendTab(InspectorItem{
            QStringLiteral("insp.") + InspectorKinds::rawValue(kind) + QLatin1Char('.') + suffix, kind,
            InspectorKinds::defaultTitle(kind), std::nullopt, std::nullopt});
    }
    saveUIState();
}

void AppSession::openInspector(const QString& kindRaw) {
    if (const auto kind = InspectorKinds::fromRawValue(kindRaw)) {
        openInspector(*kind);
    }
}

void AppSession::closeInspectorTab(const QString& tabID) {
    std::vector<InspectorItem> tabs = inspectorTabs_.rows();
    const int at = inspectorTabs_.indexOfId(tabID);
    if (at < 0) {
        return;
    }
    const InspectorItem closed = tabs[size_t(at)];
    tabs.erase(tabs.begin() + at);
    setInspectorTabs(tabs);
    if (tabs.empty()) {
        setActiveInspectorID(QString());
    } else if (activeInspectorID_ == tabID) {
        setActiveInspectorID(tabs.back().id);
    }
    if (closed.fileID) {
        QStringList open = openFileIDs_;
        open.removeAll(*closed.fileID);
        setOpenFileIDs(open);
        if (selectedFileID_ == closed.fileID) {
            setSelectedFileID(open.isEmpty() ? std::nullopt : std::optional<QString>(open.last()));
        }
    }
    tabsLog_.info(QStringLiteral("tab_closed"),
                  {{QStringLiteral("remaining"), QString::number(tabs.size())}});
    saveUIState();
}

void AppSession::closeInspector(const QString& tabID) {
    std::vector<InspectorItem> tabs = inspectorTabs_.rows();
    const int at = inspectorTabs_.indexOfId(tabID);
    if (at < 0) {
        return;
    }
    const bool wasTerminal = tabs[size_t(at)].kind == InspectorKind::terminal;
    tabs.erase(tabs.begin() + at);
    setInspectorTabs(tabs);
    if (activeInspectorID_ == tabID) {
        setActiveInspectorID(tabs.empty() ? filesInspectorID : tabs.back().id);
    }
    if (wasTerminal) {
        bumpTerminalEpoch();
    }
    saveUIState();
}

} // namespace mirel::app
