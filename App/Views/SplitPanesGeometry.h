#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "Views/PaneLayout.h"

namespace mirel::app {

// The state of one three-pane row and its two splitters: the widths to draw
// and the drag in progress. During a drag the new width lives here only and
// is drawn at once, already held within its bounds; the pane layout is
// changed, and the layout file written, once when the drag ends.
class SplitPanesGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(mirel::app::PaneLayout* layout READ layout WRITE setLayout NOTIFY layoutChanged)
    // The row's width.
    Q_PROPERTY(double containerWidth READ containerWidth WRITE setContainerWidth NOTIFY containerWidthChanged)
    // What the row draws; a collapsed pane is 0 wide.
    Q_PROPERTY(double leftWidth READ leftWidth NOTIFY widthsChanged)
    Q_PROPERTY(double centerWidth READ centerWidth NOTIFY widthsChanged)
    Q_PROPERTY(double rightWidth READ rightWidth NOTIFY widthsChanged)
    // A splitter is being dragged (its live width is set).
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    explicit SplitPanesGeometry(QObject* parent = nullptr);

    PaneLayout* layout() const { return layout_; }
    void setLayout(PaneLayout* layout);
    double containerWidth() const { return containerWidth_; }
    void setContainerWidth(double width);
    double leftWidth() const { return widths_.left; }
    double centerWidth() const { return widths_.center; }
    double rightWidth() const { return widths_.right; }
    bool dragging() const { return liveLeft_.has_value() || liveRight_.has_value(); }

    // One drag event of the left (right) splitter: `travel` is the pointer's
    // horizontal travel since the button went down, positive to the right.
    Q_INVOKABLE void dragLeft(double travel) { drag(Side::left, travel); }
    Q_INVOKABLE void dragRight(double travel) { drag(Side::right, travel); }
    // The button went up: the last live width goes to the pane layout
    // and the layout is saved, also after a click without movement.
    Q_INVOKABLE void endLeftDrag() { endDrag(Side::left); }
    Q_INVOKABLE void endRightDrag() { endDrag(Side::right); }

Q_SIGNALS:
    void layoutChanged();
    void containerWidthChanged();
    void widthsChanged();
    void draggingChanged();

private:
    enum class Side { left, right };
    void drag(Side side, double travel);
    void endDrag(Side side);
    // The layout's state with the live widths in place of the current mode's.
    SplitLayoutState effectiveState() const;
    void recompute();
    void setLive(std::optional<double>& slot, std::optional<double> value);

    QPointer<PaneLayout> layout_;
    QMetaObject::Connection stateConnection_;
    double containerWidth_ = 0;
    std::optional<double> dragStartLeft_;
    std::optional<double> dragStartRight_;
    std::optional<double> liveLeft_;
    std::optional<double> liveRight_;
    EffectivePaneWidths widths_;
};

} // namespace mirel::app
