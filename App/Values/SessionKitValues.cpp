#include "Values/SessionKitValues.h"

namespace mirel::app {

SidebarGroups::SidebarGroup SidebarGroups::of(SidebarGroupKind kind) {
    switch (kind) {
    case SidebarGroupKind::tag:
        return SidebarGroup::tag;
    case SidebarGroupKind::time:
        return SidebarGroup::time;
    case SidebarGroupKind::workspace:
        return SidebarGroup::workspace;
    }
    return SidebarGroup::tag;
}

SidebarGroupKind SidebarGroups::kind(SidebarGroup group) {
    switch (group) {
    case SidebarGroup::tag:
        return SidebarGroupKind::tag;
    case SidebarGroup::time:
        return SidebarGroupKind::time;
    case SidebarGroup::workspace:
        return SidebarGroupKind::workspace;
    }
    return SidebarGroupKind::tag;
}

EngineChoices::EngineChoice EngineChoices::of(const std::optional<EngineKind>& kind) {
    if (!kind) {
        return EngineChoice::none;
    }
    return *kind == EngineKind::mirelServer ? EngineChoice::mirelServer : EngineChoice::qexBase;
}

std::optional<EngineKind> EngineChoices::kind(EngineChoice choice) {
    switch (choice) {
    case EngineChoice::none:
        return std::nullopt;
    case EngineChoice::qexBase:
        return EngineKind::qexBase;
    case EngineChoice::mirelServer:
        return EngineKind::mirelServer;
    }
    return std::nullopt;
}

ApprovalState ApprovalChoices::state(ApprovalChoice choice) {
    switch (choice) {
    case ApprovalChoice::pending:
        return ApprovalState::pending;
    case ApprovalChoice::approved:
        return ApprovalState::approved;
    case ApprovalChoice::alwaysAllowed:
        return ApprovalState::alwaysAllowed;
    case ApprovalChoice::denied:
        return ApprovalState::denied;
    }
    return ApprovalState::pending;
}

QVariant FileNodeValue::source() const {
    return node_ && node_->source ? QVariant(*node_->source) : QVariant();
}

QVariantList FileNodeValue::children() const {
    QVariantList out;
    if (!node_) {
        return out;
    }
    out.reserve(qsizetype(node_->children.size()));
    for (const FileNode& child : node_->children) {
        out.append(QVariant::fromValue(FileNodeValue(child)));
    }
    return out;
}

} // namespace mirel::app
