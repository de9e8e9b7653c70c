#include "Views/LayoutController.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Layout/MirelLayoutMetrics.h"
#include "MirelTokens.h"

namespace mirel::app {

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString LayoutController::timeSortModeText() const {
    return rawValue(timeSortMode_);
}

QString LayoutController::ideLeftTabText() const {
    return rawValue(ideLeftTab_);
}

QString LayoutController::appearanceText() const {
    return rawValue(appearance_);
}

JsonFileLayoutStore LayoutController::makeDefaultStore(std::shared_ptr<LogSink> logger) {
    return JsonFileLayoutStore(JsonFileLayoutStore::defaultFilePath(), std::move(logger));
}

LayoutController::LayoutController(JsonFileLayoutStore store, std::shared_ptr<LogSink> logger,
                                   QObject* parent)
    : QObject(parent), botRowHeight_(MirelLayoutMetrics::botRowHeight), store_(std::move(store)),
      logger_(std::move(logger)), chromeLog_(logger_, QStringLiteral("layout.chrome")),
      uiLog_(logger_, QStringLiteral("layout.ui")), storeLog_(logger_, QStringLiteral("layout.store")) {
    SplitLayoutState loaded = store_.loadState();
    // A developer override of the mode; it reaches the file only with the
    // next write, so the stored mode survives a run with the override.
    const QByteArray forced = qgetenv("MIREL_FORCE_MODE");
    if (forced == "ide") {
        loaded.mode = LayoutMode::ide;
    } else if (forced == "chat") {
        loaded.mode = LayoutMode::chat;
    }
    state_ = std::move(loaded);
}

void LayoutController::setState(const SplitLayoutState& state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    Q_EMIT stateChanged();
}

void LayoutController::toggleMode() {
    SplitLayoutState next = state_;
    next.mode = next.mode == LayoutMode::chat ? LayoutMode::ide : LayoutMode::chat;
    setState(next);
    persist();
    logChrome(QStringLiteral("mode"), state_.mode == LayoutMode::ide);
}

void LayoutController::toggleLeft() {
    SplitLayoutState next = state_;
    next.leftCollapsed = !next.leftCollapsed;
    setState(next);
    persist();
    logChrome(QStringLiteral("left"), state_.leftCollapsed);
}

void LayoutController::toggleRight() {
    SplitLayoutState next = state_;
    next.rightCollapsed = !next.rightCollapsed;
    setState(next);
    persist();
    logChrome(QStringLiteral("right"), state_.rightCollapsed);
}

void LayoutController::setLeftWidth(double width, double containerWidth) {
    SplitLayoutState next = state_;
    next.dragLeft(width, containerWidth);
    setState(next);
}

void LayoutController::setRightWidth(double width, double containerWidth) {
    SplitLayoutState next = state_;
    next.dragRight(width, containerWidth);
    setState(next);
}

void LayoutController::commitWidths() {
    persist();
}

void LayoutController::fit(double containerWidth) {
    // Also false for a width that is not a number.
    if (!(containerWidth > 0)) {
        return;
    }
    SplitLayoutState next = state_;
    next.fit(containerWidth);
    // It runs on every change of the window's width: only a fit that really
    // changed the layout notifies and writes.
    if (next == state_) {
        return;
    }
    setState(next);
    persist();
}

void LayoutController::persist() {
    try {
        store_.saveState(state_);
    } catch (const std::exception&) {
        storeLog_.error(QStringLiteral("save_failed"),
                        {{QStringLiteral("reason"), QStringLiteral("write_failed")}});
    }
}

QVariantMap LayoutController::effectiveWidths(double containerWidth) const {
    const EffectivePaneWidths w = state_.effectiveWidths(containerWidth);
    return {{QStringLiteral("left"), w.left},
            {QStringLiteral("center"), w.center},
            {QStringLiteral("right"), w.right}};
}

void LayoutController::setSidebarGroup(SidebarGroupKind kind) {
    if (kind == state_.sidebarGroup) {
        return;
    }
    SplitLayoutState next = state_;
    next.sidebarGroup = kind;
    setState(next);
    persist();
}

void LayoutController::setSidebarGroupText(const QString& raw) {
    if (const auto kind = fromRawValue<SidebarGroupKind>(raw)) {
        setSidebarGroup(*kind);
    }
}

QStringList LayoutController::sidebarGroupOrderTexts() const {
    QStringList out;
    for (SidebarGroupKind kind : state_.sidebarGroupOrder) {
        out << rawValue(kind);
    }
    return out;
}

void LayoutController::applyGroupOrder(std::vector<SidebarGroupKind> candidate) {
    if (candidate == state_.sidebarGroupOrder) {
        return;
    }
    SplitLayoutState next = state_;
    next.sidebarGroupOrder = std::move(candidate);
    setState(next);
    persist();
}

void LayoutController::reorderSidebarGroup(SidebarGroupKind moving, SidebarGroupKind to) {
    applyGroupOrder(SidebarGroupOrderPolicy::reordered(state_.sidebarGroupOrder, moving, to));
}

void LayoutController::moveSidebarGroup(SidebarGroupKind kind, int offset) {
    applyGroupOrder(SidebarGroupOrderPolicy::moved(state_.sidebarGroupOrder, kind, offset));
}

void LayoutController::resetSidebarGroupOrder() {
    applyGroupOrder(SidebarGroupOrderPolicy::defaultOrder());
}

void LayoutController::reorderSidebarGroup(const QString& moving, const QString& to) {
    const auto movingKind = fromRawValue<SidebarGroupKind>(moving);
    const auto toKind = fromRawValue<SidebarGroupKind>(to);
    if (movingKind && toKind) {
        reorderSidebarGroup(*movingKind, *toKind);
    }
}

void LayoutController::moveSidebarGroup(const QString& kind, int offset) {
    if (const auto k = fromRawValue<SidebarGroupKind>(kind)) {
        moveSidebarGroup(*k, offset);
    }
}

void LayoutController::setAppearance(AppearancePreference preference) {
    if (preference != appearance_) {
        appearance_ = preference;
        Q_EMIT appearanceChanged();
    }
    // Applied in every case: it also replaces an override made elsewhere
    // (the window's start-up appearance) with the chosen preference.
    applyAppearance();
    uiLog_.info(QStringLiteral("appearance_changed"), {{QStringLiteral("mode"), rawValue(preference)}});
}

void LayoutController::setAppearance(const QString& preference) {
    if (const auto p = fromRawValue<AppearancePreference>(preference)) {
        setAppearance(*p);
    }
}

void LayoutController::applyAppearance() {
    using design::MirelTokensQml;
    // The tokens carry the application-wide scheme every view draws with.
    MirelTokensQml::AppearanceOverride value = MirelTokensQml::FollowSystem;
    switch (appearance_) {
    case AppearancePreference::light:
        value = MirelTokensQml::ForceLight;
        break;
    case AppearancePreference::dark:
        value = MirelTokensQml::ForceDark;
        break;
    case AppearancePreference::system:
        value = MirelTokensQml::FollowSystem;
        break;
    }
    MirelTokensQml::shared()->setAppearanceOverride(value);
}

void LayoutController::toggleLightDarkAppearance(bool isCurrentlyDark) {
    setAppearance(isCurrentlyDark ? AppearancePreference::light : AppearancePreference::dark);
}

void LayoutController::setBotRowHeight(double height) {
    double h = std::isnan(height) ? minBotRowHeight : std::max(height, minBotRowHeight);
    h = std::min(h, maxBotRowHeight);
    if (h != botRowHeight_) {
        botRowHeight_ = h;
        Q_EMIT botRowHeightChanged();
    }
    uiLog_.info(
        QStringLiteral("row_height_changed"),
        {{QStringLiteral("height"), QString::number(static_cast<qint64>(std::trunc(botRowHeight_)))}});
}

void LayoutController::logDeferredFeature(const QString& name) {
    chromeLog_.info(QStringLiteral("feature.deferred"),
                    {{QStringLiteral("name"), name}, {QStringLiteral("milestone"), QStringLiteral("M1b")}});
}

void LayoutController::logChrome(const QString& side, bool collapsed) {
    chromeLog_.info(QStringLiteral("pane.toggled"),
                    {{QStringLiteral("side"), side}, {QStringLiteral("collapsed"), boolText(collapsed)}});
}

void LayoutController::setShowsSettings(bool value) {
    if (value == showsSettings_) {
        return;
    }
    showsSettings_ = value;
    Q_EMIT showsSettingsChanged();
}

void LayoutController::setSearchText(const QString& value) {
    if (value == searchText_) {
        return;
    }
    searchText_ = value;
    Q_EMIT searchTextChanged();
}

void LayoutController::setTimeSortMode(TimeSortMode value) {
    if (value == timeSortMode_) {
        return;
    }
    timeSortMode_ = value;
    Q_EMIT timeSortModeChanged();
}

void LayoutController::setTimeSortModeText(const QString& raw) {
    if (const auto mode = fromRawValue<TimeSortMode>(raw)) {
        setTimeSortMode(*mode);
    }
}

void LayoutController::setIdeLeftTab(IdeLeftTab value) {
    if (value == ideLeftTab_) {
        return;
    }
    ideLeftTab_ = value;
    Q_EMIT ideLeftTabChanged();
}

void LayoutController::setIdeLeftTabText(const QString& raw) {
    if (const auto tab = fromRawValue<IdeLeftTab>(raw)) {
        setIdeLeftTab(*tab);
    }
}

void LayoutController::setLeftCollapsed(bool value) {
    SplitLayoutState next = state_;
    next.leftCollapsed = value;
    setState(next);
}

void LayoutController::setRightCollapsed(bool value) {
    SplitLayoutState next = state_;
    next.rightCollapsed = value;
    setState(next);
}

} // namespace mirel::app
