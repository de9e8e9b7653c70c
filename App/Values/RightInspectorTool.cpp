#include "Values/RightInspectorTool.h"

namespace mirel::app {

QString RightInspectorTools::title(RightInspectorTool tool) {
    switch (tool) {
    case RightInspectorTool::terminal:
        return QStringLiteral("终端");
    case RightInspectorTool::files:
        return QStringLiteral("文件预览");
    case RightInspectorTool::memory:
        return QStringLiteral("团队记忆");
    case RightInspectorTool::board:
        return QStringLiteral("任务看板");
    }
    return {};
}

QString RightInspectorTools::systemImage(RightInspectorTool tool) {
    switch (tool) {
    case RightInspectorTool::terminal:
        return QStringLiteral("terminal");
    case RightInspectorTool::files:
        return QStringLiteral("doc.text.magnifyingglass");
    case RightInspectorTool::memory:
        return QStringLiteral("brain.head.profile");
    case RightInspectorTool::board:
        return QStringLiteral("checklist");
    }
    return {};
}

QString RightInspectorTools::command(RightInspectorTool tool) {
    switch (tool) {
    case RightInspectorTool::terminal:
        return QStringLiteral("toggleTerminal");
    case RightInspectorTool::files:
        return QStringLiteral("openFilesTool");
    case RightInspectorTool::memory:
        return QStringLiteral("openMemoryTool");
    case RightInspectorTool::board:
        return QStringLiteral("openBoardTool");
    }
    return {};
}

InspectorKind RightInspectorTools::inspectorKind(RightInspectorTool tool) {
    switch (tool) {
    case RightInspectorTool::terminal:
        return InspectorKind::terminal;
    case RightInspectorTool::files:
        return InspectorKind::files;
    case RightInspectorTool::memory:
        return InspectorKind::memory;
    case RightInspectorTool::board:
        return InspectorKind::board;
    }
    return InspectorKind::files;
}

} // namespace mirel::app
