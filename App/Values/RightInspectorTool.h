#pragma once

// The four tools the empty inspector's launcher offers, each naming the
// inspector panel it opens. QML knows them as
// `RightInspectorTools.RightInspectorTool.memory`; their raw texts ("terminal",
// "files", "memory", "board") are their ids.

#include <array>
#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Protocol/WireEnum.h"
#include "Values/SessionValues.h"

namespace mirel::app {

namespace RightInspectorTools {
Q_NAMESPACE
QML_ELEMENT
enum class RightInspectorTool { terminal, files, memory, board };
Q_ENUM_NS(RightInspectorTool)

// "终端", "文件预览", "团队记忆", "任务看板".
QString title(RightInspectorTool tool);
// The symbol name: "terminal", "doc.text.magnifyingglass",
// "brain.head.profile", "checklist".
QString systemImage(RightInspectorTool tool);
// The window command (a row of CommandKeys) whose key opens the same panel:
// "toggleTerminal", "openFilesTool", "openMemoryTool", "openBoardTool".
QString command(RightInspectorTool tool);
// The inspector panel the tool opens: terminal, files, memory, board.
InspectorKind inspectorKind(RightInspectorTool tool);
} // namespace RightInspectorTools
using RightInspectorTool = RightInspectorTools::RightInspectorTool;

} // namespace mirel::app

namespace mirel {

// In the launcher's order.
template <> struct EnumTexts<app::RightInspectorTool> {
    static constexpr std::string_view name = "inspector tool";
    static constexpr std::array<EnumText<app::RightInspectorTool>, 4> cases{{
        {app::RightInspectorTool::terminal, "terminal"},
        {app::RightInspectorTool::files, "files"},
        {app::RightInspectorTool::memory, "memory"},
        {app::RightInspectorTool::board, "board"},
    }};
};

} // namespace mirel
