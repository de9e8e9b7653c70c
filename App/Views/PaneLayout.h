#pragma once

#include <memory>

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Layout/SplitLayoutState.h"
#include "Logging/ComponentLogger.h"

namespace mirel::app {

class LayoutController;

// The three-pane split of the window, as the layout controller holds it: the
// side panes' collapsed flags and widths, their toggles and splitter drags.
// Every value here is a view of the controller's one layout value and every
// change goes back into it, so these properties share stateChanged() with the
// controller's.
class PaneLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The layout controller owns the pane layout.")

    // leftCollapsed and rightCollapsed may be assigned (without writing the
    // file; the controller's persist() keeps them).
    Q_PROPERTY(bool leftCollapsed READ leftCollapsed WRITE setLeftCollapsed NOTIFY stateChanged)
    Q_PROPERTY(bool rightCollapsed READ rightCollapsed WRITE setRightCollapsed NOTIFY stateChanged)
    // The current mode's pair.
    Q_PROPERTY(double leftWidth READ leftWidth NOTIFY stateChanged)
    Q_PROPERTY(double rightWidth READ rightWidth NOTIFY stateChanged)
    Q_PROPERTY(double chatLeftWidth READ chatLeftWidth NOTIFY stateChanged)
    Q_PROPERTY(double chatRightWidth READ chatRightWidth NOTIFY stateChanged)
    Q_PROPERTY(double ideLeftWidth READ ideLeftWidth NOTIFY stateChanged)
    Q_PROPERTY(double ideRightWidth READ ideRightWidth NOTIFY stateChanged)

public:
    PaneLayout(LayoutController& layout, std::shared_ptr<LogSink> logger);

    // The controller's layout value.
    const SplitLayoutState& state() const;

    bool leftCollapsed() const { return state().leftCollapsed; }
    void setLeftCollapsed(bool value);
    bool rightCollapsed() const { return state().rightCollapsed; }
    void setRightCollapsed(bool value);
    double leftWidth() const { return state().leftWidth(); }
    double rightWidth() const { return state().rightWidth(); }
    double chatLeftWidth() const { return state().chatLeftWidth; }
    double chatRightWidth() const { return state().chatRightWidth; }
    double ideLeftWidth() const { return state().ideLeftWidth; }
    double ideRightWidth() const { return state().ideRightWidth; }

    // The toggles write the file and log "pane.toggled".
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
    // What the panes draw in a container of `containerWidth`: {left, center, right}.
    Q_INVOKABLE QVariantMap effectiveWidths(double containerWidth) const;

Q_SIGNALS:
    void stateChanged();

private:
    LayoutController& layout_;
    ComponentLogger chromeLog_;
};

} // namespace mirel::app
