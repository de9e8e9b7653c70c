#include "Views/SidebarLayout.h"

#include <algorithm>
#include <cmath>

namespace mirel::app {

SidebarLayout::SidebarLayout(LayoutController& layout, std::shared_ptr<LogSink> logger)
    : QObject(&layout), layout_(layout), uiLog_(std::move(logger), QStringLiteral("layout.ui")) {
    connect(&layout_, &LayoutController::stateChanged, this, &SidebarLayout::stateChanged);
}

SidebarGroupKind SidebarLayout::sidebarGroup() const {
    return layout_.state().sidebarGroup;
}

void SidebarLayout::setSidebarGroup(SidebarGroupKind kind) {
    if (kind == sidebarGroup()) {
        return;
    }
    SplitLayoutState next = layout_.state();
    next.sidebarGroup = kind;
    layout_.setState(next);
    layout_.persist();
}

const std::vector<SidebarGroupKind>& SidebarLayout::sidebarGroupOrder() const {
    return layout_.state().sidebarGroupOrder;
}

void SidebarLayout::applyGroupOrder(std::vector<SidebarGroupKind> candidate) {
    if (candidate == sidebarGroupOrder()) {
        return;
    }
    SplitLayoutState next = layout_.state();
    next.sidebarGroupOrder = std::move(candidate);
    layout_.setState(next);
    layout_.persist();
}

void SidebarLayout::reorderSidebarGroup(SidebarGroupKind moving, SidebarGroupKind to) {
    applyGroupOrder(SidebarGroupOrderPolicy::reordered(sidebarGroupOrder(), moving, to));
}

void SidebarLayout::moveSidebarGroup(SidebarGroupKind kind, int offset) {
    applyGroupOrder(SidebarGroupOrderPolicy::moved(sidebarGroupOrder(), kind, offset));
}

void SidebarLayout::resetSidebarGroupOrder() {
    applyGroupOrder(SidebarGroupOrderPolicy::defaultOrder());
}

QString SidebarLayout::sidebarGroupText() const {
    return rawValue(sidebarGroup());
}

void SidebarLayout::setSidebarGroupText(const QString& raw) {
    if (const auto kind = fromRawValue<SidebarGroupKind>(raw)) {
        setSidebarGroup(*kind);
    }
}

QStringList SidebarLayout::sidebarGroupOrderTexts() const {
    QStringList out;
    for (SidebarGroupKind kind : sidebarGroupOrder()) {
        out << rawValue(kind);
    }
    return out;
}

void SidebarLayout::reorderSidebarGroup(const QString& moving, const QString& to) {
    const auto movingKind = fromRawValue<SidebarGroupKind>(moving);
    const auto toKind = fromRawValue<SidebarGroupKind>(to);
    if (movingKind && toKind) {
        reorderSidebarGroup(*movingKind, *toKind);
    }
}

void SidebarLayout::moveSidebarGroup(const QString& kind, int offset) {
    if (const auto k = fromRawValue<SidebarGroupKind>(kind)) {
        moveSidebarGroup(*k, offset);
    }
}

void SidebarLayout::setSearchText(const QString& value) {
    if (value == searchText_) {
        return;
    }
    searchText_ = value;
    Q_EMIT searchTextChanged();
}

void SidebarLayout::setTimeSortMode(TimeSortMode value) {
    if (value == timeSortMode_) {
        return;
    }
    timeSortMode_ = value;
    Q_EMIT timeSortModeChanged();
}

QString SidebarLayout::timeSortModeText() const {
    return rawValue(timeSortMode_);
}

void SidebarLayout::setTimeSortModeText(const QString& raw) {
    if (const auto mode = fromRawValue<TimeSortMode>(raw)) {
        setTimeSortMode(*mode);
    }
}

void SidebarLayout::setBotRowHeight(double height) {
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

} // namespace mirel::app
