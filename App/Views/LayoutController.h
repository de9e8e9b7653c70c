#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Layout/JsonFileLayoutStore.h"
#include "Layout/MirelLayoutMetrics.h"
#include "Layout/SidebarGrouping.h"
#include "Layout/SplitLayoutState.h"
#include "Logging/ComponentLogger.h"
#include "Protocol/WireEnum.h"
#include "Session/InspectorPaneLayout.h"

namespace mirel::app {

// The presentation state of the one main window: the pane layout with its
// file, and the window-wide presentation values (settings sheet, sidebar
// search, time sort, IDE left tab, appearance, row height). Lives on the main
// thread; it never talks to an engine.
//
// It is the only owner of the layout file: read once at construction, written
// synchronously by the operations that change the layout in a way the user
// keeps (toggles, the end of a splitter drag, a fit that changed something,
// the sidebar group and its order, persist()). Assigning a property never
// writes the file. Every property notifies only when its value really
// changed; all values derived from the layout share stateChanged().
//
// Enumerations appear to QML as their raw texts ("chat", "files", "dark", ...);
// a text that is not exactly one of the raw values is ignored.
class LayoutController : public QObject, public InspectorPaneLayout {
    Q_OBJECT
    Q_INTERFACES(mirel::app::InspectorPaneLayout)
    QML_ELEMENT
    QML_UNCREATABLE("The application builds the one layout controller.")

    // The layout, field by field. leftCollapsed and rightCollapsed may be
    // assigned (without writing the file; call persist() to keep them).
    Q_PROPERTY(QString mode READ modeText NOTIFY stateChanged)
    Q_PROPERTY(bool leftCollapsed READ leftCollapsed WRITE setLeftCollapsed NOTIFY stateChanged)
    Q_PROPERTY(bool rightCollapsed READ rightCollapsed WRITE setRightCollapsed NOTIFY stateChanged)
    // The current mode's pair.
    Q_PROPERTY(double leftWidth READ leftWidth NOTIFY stateChanged)
    Q_PROPERTY(double rightWidth READ rightWidth NOTIFY stateChanged)
    Q_PROPERTY(double chatLeftWidth READ chatLeftWidth NOTIFY stateChanged)
    Q_PROPERTY(double chatRightWidth READ chatRightWidth NOTIFY stateChanged)
    Q_PROPERTY(double ideLeftWidth READ ideLeftWidth NOTIFY stateChanged)
    Q_PROPERTY(double ideRightWidth READ ideRightWidth NOTIFY stateChanged)
    Q_PROPERTY(QString sidebarGroup READ sidebarGroupText WRITE setSidebarGroupText NOTIFY stateChanged)
    Q_PROPERTY(QStringList sidebarGroupOrder READ sidebarGroupOrderTexts NOTIFY stateChanged)

    Q_PROPERTY(bool showsSettings READ showsSettings WRITE setShowsSettings NOTIFY showsSettingsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(
        QString timeSortMode READ timeSortModeText WRITE setTimeSortModeText NOTIFY timeSortModeChanged)
    Q_PROPERTY(QString ideLeftTab READ ideLeftTabText WRITE setIdeLeftTabText NOTIFY ideLeftTabChanged)
    // Changed only through setAppearance() and toggleLightDarkAppearance().
    Q_PROPERTY(QString appearance READ appearanceText NOTIFY appearanceChanged)
    // Changed only through setBotRowHeight(), which keeps it in 28...48.
    Q_PROPERTY(double botRowHeight READ botRowHeight NOTIFY botRowHeightChanged)
    // The default bot row height, which the all-bots popover keeps whatever
    // the sidebar's row height.
    Q_PROPERTY(double defaultBotRowHeight READ defaultBotRowHeight CONSTANT)

public:
    enum class IdeLeftTab { files, plugins, memory };
    enum class TimeSortMode { active, created };
    enum class AppearancePreference { light, dark, system };

    static constexpr double minBotRowHeight = 28;
    static constexpr double maxBotRowHeight = 48;

    // Their raw texts are the `EnumTexts` tables below the class.

    // The store of the layout file the application uses (see
    // JsonFileLayoutStore::defaultFilePath()); creates nothing.
    static JsonFileLayoutStore makeDefaultStore(std::shared_ptr<LogSink> logger);

    // Loads the layout from `store`; `MIREL_FORCE_MODE` set to exactly "ide"
    // or "chat" replaces the loaded mode (in memory only until the next
    // write). Writes nothing, logs nothing, applies no appearance.
    LayoutController(JsonFileLayoutStore store, std::shared_ptr<LogSink> logger, QObject* parent = nullptr);

    const SplitLayoutState& state() const { return state_; }
    // Notifies only when a field differs; never writes the file.
    void setState(const SplitLayoutState& state);
    const JsonFileLayoutStore& store() const { return store_; }

    // Pane layout. The toggles write the file and log "pane.toggled".
    Q_INVOKABLE void toggleMode();
    Q_INVOKABLE void toggleLeft();
    Q_INVOKABLE void toggleRight();
    // Live splitter drags: memory only.
    Q_INVOKABLE void setLeftWidth(double width, double containerWidth);
    Q_INVOKABLE void setRightWidth(double width, double containerWidth);
    // The end of a splitter drag: writes the file.
    Q_INVOKABLE void commitWidths();
    // Shrinks the current mode's widths to fit `containerWidth`; a width not
    // above 0 is ignored; writes the file only when something changed.
    Q_INVOKABLE void fit(double containerWidth);
    // Writes the layout now. A failed write is logged and dropped: the
    // layout in memory stays and the next write tries again.
    Q_INVOKABLE void persist() override;
    // What the panes draw in a container of `containerWidth`: {left, center, right}.
    Q_INVOKABLE QVariantMap effectiveWidths(double containerWidth) const;

    // Sidebar grouping. A change of the group or of the order writes the
    // file; an edit that changes nothing neither notifies nor writes.
    SidebarGroupKind sidebarGroup() const { return state_.sidebarGroup; }
    void setSidebarGroup(SidebarGroupKind kind);
    const std::vector<SidebarGroupKind>& sidebarGroupOrder() const { return state_.sidebarGroupOrder; }
    void reorderSidebarGroup(SidebarGroupKind moving, SidebarGroupKind to);
    void moveSidebarGroup(SidebarGroupKind kind, int offset);
    Q_INVOKABLE void resetSidebarGroupOrder();
    // The same edits for raw texts; an unknown kind is ignored.
    Q_INVOKABLE void reorderSidebarGroup(const QString& moving, const QString& to);
    Q_INVOKABLE void moveSidebarGroup(const QString& kind, int offset);

    // Appearance: stores the preference, applies it to the whole application
    // and logs "appearance_changed", also when it was already the preference.
    void setAppearance(AppearancePreference preference);
    Q_INVOKABLE void setAppearance(const QString& preference);
    // Light forces the light scheme, dark the dark one, system removes the
    // override so the application follows the platform.
    Q_INVOKABLE void applyAppearance();
    Q_INVOKABLE void toggleLightDarkAppearance(bool isCurrentlyDark);

    // Held within 28...48 (not a number gives 28); logs "row_height_changed"
    // on every call.
    Q_INVOKABLE void setBotRowHeight(double height);

    // For controls whose feature is not offered yet.
    Q_INVOKABLE void logDeferredFeature(const QString& name);

    bool showsSettings() const { return showsSettings_; }
    void setShowsSettings(bool value);
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& value);
    TimeSortMode timeSortMode() const { return timeSortMode_; }
    void setTimeSortMode(TimeSortMode value);
    IdeLeftTab ideLeftTab() const { return ideLeftTab_; }
    void setIdeLeftTab(IdeLeftTab value);
    AppearancePreference appearance() const { return appearance_; }
    double botRowHeight() const { return botRowHeight_; }
    static double defaultBotRowHeight() { return MirelLayoutMetrics::botRowHeight; }

    // QML forms of the layout fields.
    QString modeText() const { return rawValue(state_.mode); }
    bool leftCollapsed() const { return state_.leftCollapsed; }
    void setLeftCollapsed(bool value);
    bool rightCollapsed() const override { return state_.rightCollapsed; }
    void setRightCollapsed(bool value) override;
    LayoutMode layoutMode() const override { return state_.mode; }
    double leftWidth() const { return state_.leftWidth(); }
    double rightWidth() const { return state_.rightWidth(); }
    double chatLeftWidth() const { return state_.chatLeftWidth; }
    double chatRightWidth() const { return state_.chatRightWidth; }
    double ideLeftWidth() const { return state_.ideLeftWidth; }
    double ideRightWidth() const { return state_.ideRightWidth; }
    QString sidebarGroupText() const { return rawValue(state_.sidebarGroup); }
    void setSidebarGroupText(const QString& raw);
    QStringList sidebarGroupOrderTexts() const;
    QString timeSortModeText() const;
    void setTimeSortModeText(const QString& raw);
    QString ideLeftTabText() const;
    void setIdeLeftTabText(const QString& raw);
    QString appearanceText() const;

Q_SIGNALS:
    void stateChanged();
    void showsSettingsChanged();
    void searchTextChanged();
    void timeSortModeChanged();
    void ideLeftTabChanged();
    void appearanceChanged();
    void botRowHeightChanged();

private:
    // Stores a new group order when it differs and writes the file.
    void applyGroupOrder(std::vector<SidebarGroupKind> candidate);
    void logChrome(const QString& side, bool collapsed);

    SplitLayoutState state_;
    bool showsSettings_ = false;
    QString searchText_;
    TimeSortMode timeSortMode_ = TimeSortMode::active;
    IdeLeftTab ideLeftTab_ = IdeLeftTab::files;
    AppearancePreference appearance_ = AppearancePreference::system;
    double botRowHeight_;

    JsonFileLayoutStore store_;
    std::shared_ptr<LogSink> logger_;
    ComponentLogger chromeLog_;
    ComponentLogger uiLog_;
    ComponentLogger storeLog_;
};

} // namespace mirel::app

namespace mirel {

template <> struct EnumTexts<app::LayoutController::IdeLeftTab> {
    using E = app::LayoutController::IdeLeftTab;
    static constexpr std::string_view name = "IDE left tab";
    static constexpr std::array<EnumText<E>, 3> cases{{
        {E::files, "files"},
        {E::plugins, "plugins"},
        {E::memory, "memory"},
    }};
};

template <> struct EnumTexts<app::LayoutController::TimeSortMode> {
    using E = app::LayoutController::TimeSortMode;
    static constexpr std::string_view name = "time sort mode";
    static constexpr std::array<EnumText<E>, 2> cases{{
        {E::active, "active"},
        {E::created, "created"},
    }};
};

template <> struct EnumTexts<app::LayoutController::AppearancePreference> {
    using E = app::LayoutController::AppearancePreference;
    static constexpr std::string_view name = "appearance";
    static constexpr std::array<EnumText<E>, 3> cases{{
        {E::light, "light"},
        {E::dark, "dark"},
        {E::system, "system"},
    }};
};

} // namespace mirel
