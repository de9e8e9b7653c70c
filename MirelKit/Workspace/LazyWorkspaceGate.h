#pragma once

#include <QString>
#include <QStringList>

namespace mirel {

// Holds back the scanning of workspace roots until the file tree panel is
// first shown. Lives on the session's thread; not locked.
class LazyWorkspaceGate final {
public:
    bool isPanelVisible() const { return visible_; }

    // Adds a root (a known one is kept where it is). Returns true when the
    // panel is visible, i.e. the caller should scan the root now.
    bool registerRoot(const QString& rootID);

    // Records the panel's visibility. On a hidden-to-visible change returns,
    // in registration order, every root not yet marked materialised (so a
    // scan that failed or never finished is handed out again); otherwise
    // returns nothing.
    QStringList setPanelVisible(bool visible);

    // The root's scan has been applied; it is not handed out again.
    void markMaterialized(const QString& rootID);

    // The root is gone.
    void forget(const QString& rootID);

    bool isMaterialized(const QString& rootID) const { return materialized_.contains(rootID); }

private:
    bool visible_ = false;
    QStringList roots_;
    QStringList materialized_;
};

} // namespace mirel
