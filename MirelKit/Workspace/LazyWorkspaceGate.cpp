#include "Workspace/LazyWorkspaceGate.h"

namespace mirel {

bool LazyWorkspaceGate::registerRoot(const QString& rootID) {
    if (!roots_.contains(rootID)) {
        roots_.push_back(rootID);
    }
    return visible_;
}

QStringList LazyWorkspaceGate::setPanelVisible(bool visible) {
    const bool shown = visible && !visible_;
    visible_ = visible;
    if (!shown) {
        return {};
    }
    QStringList pending;
    for (const QString& id : roots_) {
        if (!materialized_.contains(id)) {
            pending.push_back(id);
        }
    }
    return pending;
}

void LazyWorkspaceGate::markMaterialized(const QString& rootID) {
    if (roots_.contains(rootID) && !materialized_.contains(rootID)) {
        materialized_.push_back(rootID);
    }
}

void LazyWorkspaceGate::forget(const QString& rootID) {
    roots_.removeAll(rootID);
    materialized_.removeAll(rootID);
}

} // namespace mirel
