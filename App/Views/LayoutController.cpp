#include "Views/LayoutController.h"

#include <exception>

#include "Views/PaneLayout.h"
#include "Views/SidebarLayout.h"
#include "Views/WindowAppearance.h"

namespace mirel::app {

void logPaneToggled(const ComponentLogger& chromeLog, const QString& side, bool collapsed) {
    chromeLog.info(
        QStringLiteral("pane.toggled"),
        {{QStringLiteral("side"), side},
         {QStringLiteral("collapsed"), collapsed ? QStringLiteral("true") : QStringLiteral("false")}});
}

JsonFileLayoutStore LayoutController::makeDefaultStore(std::shared_ptr<LogSink> logger) {
    return JsonFileLayoutStore(JsonFileLayoutStore::defaultFilePath(), std::move(logger));
}

LayoutController::LayoutController(JsonFileLayoutStore store, std::shared_ptr<LogSink> logger,
                                   QObject* parent)
    : QObject(parent), store_(std::move(store)), logger_(std::move(logger)),
      chromeLog_(logger_, QStringLiteral("layout.chrome")),
      storeLog_(logger_, QStringLiteral("layout.store")) {
    SplitLayoutState loaded = store_.loadState();
    // A developer override of the mode; it reaches the file only with the
    // next write, so the stored mode survives a run with the override.
    const QByteArray forced = qgetenv("MIREL_FORCE_MODE");
    if (forced == "ide") {
        loaded.mode = LayoutMode::ide;
    } else if (forced == "chat") {
        loaded.mode = LayoutMode::chat;
    }
    state_ = std::move(loaded);
    panes_ = new PaneLayout(*this, logger_);
    sidebar_ = new SidebarLayout(*this, logger_);
    appearance_ = new WindowAppearance(logger_, this);
}

void LayoutController::setState(const SplitLayoutState& state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    Q_EMIT stateChanged();
}

void LayoutController::persist() {
    try {
        store_.saveState(state_);
    } catch (const std::exception&) {
        storeLog_.error(QStringLiteral("save_failed"),
                        {{QStringLiteral("reason"), QStringLiteral("write_failed")}});
    }
}

void LayoutController::toggleMode() {
    SplitLayoutState next = state_;
    next.mode = next.mode == LayoutMode::chat ? LayoutMode::ide : LayoutMode::chat;
    setState(next);
    persist();
    logPaneToggled(chromeLog_, QStringLiteral("mode"), state_.mode == LayoutMode::ide);
}

bool LayoutController::rightCollapsed() const {
    return panes_->rightCollapsed();
}

void LayoutController::setRightCollapsed(bool value) {
    panes_->setRightCollapsed(value);
}

void LayoutController::setShowsSettings(bool value) {
    if (value == showsSettings_) {
        return;
    }
    showsSettings_ = value;
    Q_EMIT showsSettingsChanged();
}

void LayoutController::setIdeLeftTab(IdeLeftTab value) {
    if (value == ideLeftTab_) {
        return;
    }
    ideLeftTab_ = value;
    Q_EMIT ideLeftTabChanged();
}

QString LayoutController::ideLeftTabText() const {
    return rawValue(ideLeftTab_);
}

void LayoutController::setIdeLeftTabText(const QString& raw) {
    if (const auto tab = fromRawValue<IdeLeftTab>(raw)) {
        setIdeLeftTab(*tab);
    }
}

void LayoutController::logDeferredFeature(const QString& name) {
    chromeLog_.info(QStringLiteral("feature.deferred"),
                    {{QStringLiteral("name"), name}, {QStringLiteral("milestone"), QStringLiteral("M1b")}});
}

} // namespace mirel::app
