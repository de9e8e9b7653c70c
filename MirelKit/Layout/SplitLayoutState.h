#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Layout/SidebarGrouping.h"
#include "Protocol/WireEnum.h"

namespace mirel {

enum class LayoutMode { chat, ide };

template <> struct EnumTexts<LayoutMode> {
    static constexpr std::string_view name = "layout mode";
    static constexpr std::array<EnumText<LayoutMode>, 2> cases{
        {{LayoutMode::chat, "chat"}, {LayoutMode::ide, "ide"}}};
};

// The widths to draw, in points.
struct EffectivePaneWidths {
    double left = 0;
    double center = 0;
    double right = 0;

    friend bool operator==(const EffectivePaneWidths&, const EffectivePaneWidths&) = default;
};

// The main window's pane layout. Each mode keeps its own pair of side widths;
// the collapsed flags are shared by both modes.
struct SplitLayoutState {
    // Limits of the side panes and the centre's minimum, in points.
    static constexpr double leftMin = 200;
    static constexpr double leftMax = 400;
    static constexpr double rightMin = 300;
    static constexpr double rightMax = 3200;
    static constexpr double centerMin = 320;

    LayoutMode mode = LayoutMode::chat;
    double chatLeftWidth = 240;
    double chatRightWidth = 520;
    double ideLeftWidth = 240;
    double ideRightWidth = 320;
    bool leftCollapsed = false;
    bool rightCollapsed = false;
    std::vector<SidebarGroupKind> sidebarGroupOrder = SidebarGroupOrderPolicy::defaultOrder();
    SidebarGroupKind sidebarGroup = SidebarGroupKind::tag;

    static SplitLayoutState defaultState() { return SplitLayoutState{}; }

    // The current mode's pair.
    double leftWidth() const { return mode == LayoutMode::chat ? chatLeftWidth : ideLeftWidth; }
    double rightWidth() const { return mode == LayoutMode::chat ? chatRightWidth : ideRightWidth; }
    void setLeftWidth(double w) { (mode == LayoutMode::chat ? chatLeftWidth : ideLeftWidth) = w; }
    void setRightWidth(double w) { (mode == LayoutMode::chat ? chatRightWidth : ideRightWidth) = w; }

    // A live splitter drag of the left pane to `proposed` in a container of
    // `containerWidth`; shows the left pane.
    void dragLeft(double proposed, double containerWidth);
    // The same for the right pane.
    void dragRight(double proposed, double containerWidth);
    // Shrinks the current mode's widths, right first, until both shown side
    // panes, their dividers and the centre's minimum fit.
    void fit(double containerWidth);
    // What to draw in a container of `containerWidth`; the state is unchanged.
    EffectivePaneWidths effectiveWidths(double containerWidth) const;

    friend bool operator==(const SplitLayoutState&, const SplitLayoutState&) = default;
};

} // namespace mirel
