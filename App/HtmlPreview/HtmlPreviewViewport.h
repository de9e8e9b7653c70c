#pragma once

// The HTML preview's viewport: a 1440 by 900 design page scaled to fit the
// pane ("fixedAspect"), or the pane's own size ("responsive"), each mode with
// a zoom of its own. The mode and both zooms are user defaults
// ("mirel.htmlPreview.mode", "mirel.htmlPreview.fixedZoom",
// "mirel.htmlPreview.responsiveZoom") shared by every preview of the process:
// a change in one shows in all.
#include <QObject>
#include <QQmlEngine>

#include "Preview/HtmlPreviewViewportPolicy.h"

namespace mirel::app {

class HtmlPreviewViewport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The stored mode's text; anything but "responsive" counts as fixed aspect.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY settingsChanged)
    Q_PROPERTY(bool responsive READ isResponsive NOTIFY settingsChanged)
    Q_PROPERTY(double fixedZoom READ fixedZoom NOTIFY settingsChanged)
    Q_PROPERTY(double responsiveZoom READ responsiveZoom NOTIFY settingsChanged)
    Q_PROPERTY(double activeZoom READ activeZoom NOTIFY settingsChanged)
    // The pane the page is laid out in (points).
    Q_PROPERTY(double containerWidth READ containerWidth WRITE setContainerWidth NOTIFY metricsChanged)
    Q_PROPERTY(double containerHeight READ containerHeight WRITE setContainerHeight NOTIFY metricsChanged)
    // What the view lays the page out by: the page's frame, its zoom and the
    // toolbar's percentage.
    Q_PROPERTY(double frameWidth READ frameWidth NOTIFY metricsChanged)
    Q_PROPERTY(double frameHeight READ frameHeight NOTIFY metricsChanged)
    Q_PROPERTY(double pageZoom READ pageZoom NOTIFY metricsChanged)
    Q_PROPERTY(int displayZoomPercent READ displayZoomPercent NOTIFY metricsChanged)
    Q_PROPERTY(double designWidth READ designWidth CONSTANT)
    Q_PROPERTY(double designHeight READ designHeight CONSTANT)
public:
    // Margin around the page in fixed aspect, each side.
    static constexpr double kFixedMargin = 12;

    explicit HtmlPreviewViewport(QObject* parent = nullptr);
    ~HtmlPreviewViewport() override;

    QString mode() const;
    void setMode(const QString& mode);
    bool isResponsive() const;
    double fixedZoom() const;
    double responsiveZoom() const;
    double activeZoom() const { return isResponsive() ? responsiveZoom() : fixedZoom(); }

    double containerWidth() const { return containerWidth_; }
    void setContainerWidth(double width);
    double containerHeight() const { return containerHeight_; }
    void setContainerHeight(double height);

    double frameWidth() const { return metrics().width; }
    double frameHeight() const { return metrics().height; }
    double pageZoom() const { return metrics().pageZoom; }
    int displayZoomPercent() const { return metrics().displayZoomPercent; }
    double designWidth() const { return HtmlPreviewViewportPolicy::defaultDesignWidth; }
    double designHeight() const { return HtmlPreviewViewportPolicy::defaultDesignHeight; }

    // The active mode's zoom one step out or in, or back to 1; the other
    // mode's zoom stays.
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void resetZoom();

Q_SIGNALS:
    void settingsChanged();
    void metricsChanged();

private:
    HtmlViewportMetrics metrics() const;
    void setActiveZoom(double zoom);
    static double storedZoom(const QString& key);

    double containerWidth_ = 720;
    double containerHeight_ = 600;
};

} // namespace mirel::app
