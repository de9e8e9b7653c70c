#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Layout/JsonFileLayoutStore.h"
#include "Layout/SplitLayoutState.h"
#include "Logging/ComponentLogger.h"
#include "Protocol/WireEnum.h"
#include "Session/InspectorPaneLayout.h"

namespace mirel::app {

class PaneLayout;
class SidebarLayout;
class WindowAppearance;

// The presentation state of the one main window: the pane layout with its
// file, and the window-wide presentation values. Lives on the main thread;
// it never talks to an engine.
//
// It holds the layout value and the window's mode itself, and hands the rest
// to three parts it owns, one per thing a view looks for: `panes` (collapsed
// flags, widths, splitter drags), `sidebar` (grouping and its order, search,
// time sort, row height) and `windowAppearance` (light, dark or the system).
// The parts keep no copy of the layout: they read and change the one value
// here, and every value derived from it notifies through stateChanged().
//
// It is the only owner of the layout file: read once at construction, written
// synchronously by the operations that change the layout in a way the user
// keeps (toggles, the end of a splitter drag, a fit that changed something,
// the sidebar group and its order, persist()). Assigning a property never
// writes the file. Every property notifies only when its value really
// changed.
//
// Enumerations appear to QML as their raw texts ("chat", "files", "dark", ...);
// a text that is not exactly one of the raw values is ignored.
class LayoutController : public QObject, public InspectorPaneLayout {
    Q_OBJECT
    Q_INTERFACES(mirel::app::InspectorPaneLayout)
    QML_ELEMENT
    QML_UNCREATABLE("The application builds the one layout controller.")
    Q_MOC_INCLUDE("Views/PaneLayout.h")
    Q_MOC_INCLUDE("Views/SidebarLayout.h")
    Q_MOC_INCLUDE("Views/WindowAppearance.h")

    Q_PROPERTY(QString mode READ modeText NOTIFY stateChanged)
    Q_PROPERTY(mirel::app::PaneLayout* panes READ panes CONSTANT)
    Q_PROPERTY(mirel::app::SidebarLayout* sidebar READ sidebar CONSTANT)
    Q_PROPERTY(mirel::app::WindowAppearance* windowAppearance READ windowAppearance CONSTANT)

    Q_PROPERTY(bool showsSettings READ showsSettings WRITE setShowsSettings NOTIFY showsSettingsChanged)
    Q_PROPERTY(QString ideLeftTab READ ideLeftTabText WRITE setIdeLeftTabText NOTIFY ideLeftTabChanged)

public:
    enum class IdeLeftTab { files, plugins, memory };
    enum class TimeSortMode { active, created };
    enum class AppearancePreference { light, dark, system };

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
    // Writes the layout now. A failed write is logged and dropped: the
    // layout in memory stays and the next write tries again.
    Q_INVOKABLE void persist() override;

    PaneLayout* panes() const { return panes_; }
    SidebarLayout* sidebar() const { return sidebar_; }
    WindowAppearance* windowAppearance() const { return appearance_; }

    // The mode; its toggle writes the file and logs "pane.toggled".
    QString modeText() const { return rawValue(state_.mode); }
    LayoutMode layoutMode() const override { return state_.mode; }
    Q_INVOKABLE void toggleMode();
    // The right pane's flag for the session's profile operations; the same
    // as the panes' (in memory only).
    bool rightCollapsed() const override;
    void setRightCollapsed(bool value) override;

    bool showsSettings() const { return showsSettings_; }
    void setShowsSettings(bool value);
    IdeLeftTab ideLeftTab() const { return ideLeftTab_; }
    void setIdeLeftTab(IdeLeftTab value);
    QString ideLeftTabText() const;
    void setIdeLeftTabText(const QString& raw);

    // For controls whose feature is not offered yet.
    Q_INVOKABLE void logDeferredFeature(const QString& name);

Q_SIGNALS:
    void stateChanged();
    void showsSettingsChanged();
    void ideLeftTabChanged();

private:
    SplitLayoutState state_;
    bool showsSettings_ = false;
    IdeLeftTab ideLeftTab_ = IdeLeftTab::files;

    JsonFileLayoutStore store_;
    std::shared_ptr<LogSink> logger_;
    ComponentLogger chromeLog_;
    ComponentLogger storeLog_;
    // Children of this object.
    PaneLayout* panes_ = nullptr;
    SidebarLayout* sidebar_ = nullptr;
    WindowAppearance* appearance_ = nullptr;
};

// The "pane.toggled" record of a pane or mode toggle.
void logPaneToggled(const ComponentLogger& chromeLog, const QString& side, bool collapsed);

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
