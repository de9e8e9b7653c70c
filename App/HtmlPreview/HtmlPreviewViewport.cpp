#include "HtmlPreview/HtmlPreviewViewport.h"

#include <algorithm>
#include <cmath>

#include <QVariant>

#include "Settings/Defaults.h"

namespace mirel::app {

namespace {

const QString kModeKey = QStringLiteral("mirel.htmlPreview.mode");
const QString kFixedZoomKey = QStringLiteral("mirel.htmlPreview.fixedZoom");
const QString kResponsiveZoomKey = QStringLiteral("mirel.htmlPreview.responsiveZoom");

// The app's user defaults (the same file its session reads).
Defaults* sharedDefaults() {
    static QSettingsDefaults defaults;
    return &defaults;
}

// Every viewport of the process, told when one of them changes a setting.
QList<HtmlPreviewViewport*>& liveViewports() {
    static QList<HtmlPreviewViewport*> all;
    return all;
}

void announceSettings() {
    for (HtmlPreviewViewport* viewport : liveViewports()) {
        Q_EMIT viewport->settingsChanged();
        Q_EMIT viewport->metricsChanged();
    }
}

} // namespace

HtmlPreviewViewport::HtmlPreviewViewport(QObject* parent) : QObject(parent) { liveViewports().append(this); }

HtmlPreviewViewport::~HtmlPreviewViewport() { liveViewports().removeOne(this); }

QString HtmlPreviewViewport::mode() const { return sharedDefaults()->value(kModeKey).toString(); }

void HtmlPreviewViewport::setMode(const QString& mode) {
    const QVariant stored = sharedDefaults()->value(kModeKey);
    if (stored.isValid() && stored.toString() == mode) {
        return;
    }
    sharedDefaults()->setValue(kModeKey, mode);
    announceSettings();
}

bool HtmlPreviewViewport::isResponsive() const {
    return fromRawValue<HtmlPreviewViewportMode>(mode()) == HtmlPreviewViewportMode::responsive;
}

double HtmlPreviewViewport::storedZoom(const QString& key) {
    const QVariant stored = sharedDefaults()->value(key);
    bool ok = false;
    const double zoom = stored.toDouble(&ok);
    return ok && std::isfinite(zoom) ? zoom : 1.0;
}

double HtmlPreviewViewport::fixedZoom() const { return storedZoom(kFixedZoomKey); }

double HtmlPreviewViewport::responsiveZoom() const { return storedZoom(kResponsiveZoomKey); }

void HtmlPreviewViewport::setContainerWidth(double width) {
    if (width != containerWidth_) {
        containerWidth_ = width;
        Q_EMIT metricsChanged();
    }
}

void HtmlPreviewViewport::setContainerHeight(double height) {
    if (height != containerHeight_) {
        containerHeight_ = height;
        Q_EMIT metricsChanged();
    }
}

HtmlViewportMetrics HtmlPreviewViewport::metrics() const {
    const bool responsive = isResponsive();
    const double usable = responsive ? containerWidth_ : containerWidth_ - 2 * kFixedMargin;
    return HtmlPreviewViewportPolicy::resolve(
        responsive ? HtmlPreviewViewportMode::responsive : HtmlPreviewViewportMode::fixedAspect,
        std::max(usable, 160.0), std::max(containerHeight_, 160.0), activeZoom());
}

void HtmlPreviewViewport::setActiveZoom(double zoom) {
    sharedDefaults()->setValue(isResponsive() ? kResponsiveZoomKey : kFixedZoomKey, zoom);
    announceSettings();
}

void HtmlPreviewViewport::zoomOut() {
    setActiveZoom(HtmlPreviewViewportPolicy::clampZoom(activeZoom() - HtmlPreviewViewportPolicy::zoomStep));
}

void HtmlPreviewViewport::zoomIn() {
    setActiveZoom(HtmlPreviewViewportPolicy::clampZoom(activeZoom() + HtmlPreviewViewportPolicy::zoomStep));
}

void HtmlPreviewViewport::resetZoom() { setActiveZoom(1.0); }

} // namespace mirel::app
