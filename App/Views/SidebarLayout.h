#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "Layout/MirelLayoutMetrics.h"
#include "Layout/SidebarGrouping.h"
#include "Logging/ComponentLogger.h"
#include "Views/LayoutController.h"

namespace mirel::app {

// What the sidebar's list shows and how: the grouping and its tab order
// (part of the controller's layout value, so kept in the layout file), the
// search text, the time sort and the row height (for this run only).
class SidebarLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The layout controller owns the sidebar layout.")

    Q_PROPERTY(QString sidebarGroup READ sidebarGroupText WRITE setSidebarGroupText NOTIFY stateChanged)
    Q_PROPERTY(QStringList sidebarGroupOrder READ sidebarGroupOrderTexts NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(
        QString timeSortMode READ timeSortModeText WRITE setTimeSortModeText NOTIFY timeSortModeChanged)
    // Changed only through setBotRowHeight(), which keeps it in 28...48.
    Q_PROPERTY(double botRowHeight READ botRowHeight NOTIFY botRowHeightChanged)
    // The default bot row height, which the all-bots popover keeps whatever
    // the sidebar's row height.
    Q_PROPERTY(double defaultBotRowHeight READ defaultBotRowHeight CONSTANT)

public:
    using TimeSortMode = LayoutController::TimeSortMode;

    static constexpr double minBotRowHeight = 28;
    static constexpr double maxBotRowHeight = 48;

    SidebarLayout(LayoutController& layout, std::shared_ptr<LogSink> logger);

    // A change of the group or of the order writes the file; an edit that
    // changes nothing neither notifies nor writes.
    SidebarGroupKind sidebarGroup() const;
    void setSidebarGroup(SidebarGroupKind kind);
    const std::vector<SidebarGroupKind>& sidebarGroupOrder() const;
    void reorderSidebarGroup(SidebarGroupKind moving, SidebarGroupKind to);
    void moveSidebarGroup(SidebarGroupKind kind, int offset);
    Q_INVOKABLE void resetSidebarGroupOrder();
    // The same edits for raw texts; an unknown kind is ignored.
    QString sidebarGroupText() const;
    void setSidebarGroupText(const QString& raw);
    QStringList sidebarGroupOrderTexts() const;
    Q_INVOKABLE void reorderSidebarGroup(const QString& moving, const QString& to);
    Q_INVOKABLE void moveSidebarGroup(const QString& kind, int offset);

    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& value);
    TimeSortMode timeSortMode() const { return timeSortMode_; }
    void setTimeSortMode(TimeSortMode value);
    QString timeSortModeText() const;
    void setTimeSortModeText(const QString& raw);

    double botRowHeight() const { return botRowHeight_; }
    // Held within 28...48 (not a number gives 28); logs "row_height_changed"
    // on every call.
    Q_INVOKABLE void setBotRowHeight(double height);
    static double defaultBotRowHeight() { return MirelLayoutMetrics::botRowHeight; }

Q_SIGNALS:
    void stateChanged();
    void searchTextChanged();
    void timeSortModeChanged();
    void botRowHeightChanged();

private:
    // Stores a new group order when it differs and writes the file.
    void applyGroupOrder(std::vector<SidebarGroupKind> candidate);

    LayoutController& layout_;
    QString searchText_;
    TimeSortMode timeSortMode_ = TimeSortMode::active;
    double botRowHeight_ = MirelLayoutMetrics::botRowHeight;
    ComponentLogger uiLog_;
};

} // namespace mirel::app
