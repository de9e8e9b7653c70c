#pragma once

#include <QtPlugin>

#include "Layout/SplitLayoutState.h"

namespace mirel::app {

// What the session's profile operations need of the window's layout: its
// mode, and the right-hand pane's collapsed flag, which they may clear and
// then keep. The layout controller is one; QML hands it over as an object
// (qobject_cast finds this interface on it).
class InspectorPaneLayout {
public:
    virtual ~InspectorPaneLayout() = default;
    virtual LayoutMode layoutMode() const = 0;
    virtual bool rightCollapsed() const = 0;
    // In memory only; persist() writes the layout file.
    virtual void setRightCollapsed(bool value) = 0;
    virtual void persist() = 0;
};

} // namespace mirel::app

Q_DECLARE_INTERFACE(mirel::app::InspectorPaneLayout, "app.mirel.InspectorPaneLayout")
