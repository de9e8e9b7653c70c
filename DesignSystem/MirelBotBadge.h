#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "MirelColor.h"

class QPainter;

namespace mirel::design {

// The bot badge's drawing, as pure functions of its inputs and a clock value
// (seconds since 1 January 2001 00:00 UTC), so that every badge on screen
// draws the same frame for the same moment. Lengths are points; every one is
// a ratio of the badge's side.
struct MirelBotBadgeDrawing {
    enum class Status { idle, running, waiting };

    struct Inputs {
        bool isGroup = false;
        bool isPrivate = false;
        Status status = Status::idle;
        double size = 20;
        std::optional<QString> colorHex;
        bool reduceMotion = false;
    };

    // Exactly "idle", "running" or "waiting"; anything else gives none.
    static std::optional<Status> statusFromRawValue(const QString& text);

    // True when the colour is absent, blank or the stored grey "#8E8E93"
    // (trimmed, any case): such a bot is drawn in the default green.
    static bool isDefaultGraphite(const std::optional<QString>& colorHex);
    static QColor accent(const std::optional<QString>& colorHex);
    static QColor defaultGreen() { return QColor::fromRgbF(0.13f, 0.79f, 0.54f, 1.0f); }
    static QColor graphite() { return QColor::fromRgbF(0.11f, 0.12f, 0.14f, 1.0f); }

    struct Motion {
        double eyeOffsetY = 0; // points, positive moves the eyes down
        double eyeOpacity = 1;
        double pulse = 1; // the waiting dot's scale
    };
    // The eyes and the dot drift only while waiting with motion allowed.
    static Motion motion(const Inputs& in, double t);

    static double dotDiameter(double size) { return std::max(0.46 * size, 9.0); }
    static double exclamationSize(double size) { return std::max(0.62 * dotDiameter(size), 6.0); }
    static double eyeWidth(double size) { return std::max(0.085 * size, 1.6); }
    static double eyeHeight(double size) { return std::max(0.145 * size, 2.4); }
    static double cardRadius(double size) { return 0.24 * size; }
    static double haloSide(double size) { return size + 4; }
    static double haloRadius(double size) { return 0.24 * size + 2; }
    // Where the running arc starts, in degrees, turning once every 1.6 s.
    static double haloStartAngle(double t);
    // How far the halo, the dot and the lock reach past the badge's square
    // on any side.
    static double overhang(double size) { return std::ceil(4 + 0.1 * dotDiameter(size)); }

    // One frame: the badge's square has its top-left corner at `origin`.
    static void paint(QPainter& painter, const Inputs& in, double t, QPointF origin,
                      MirelAppearance appearance);
};

// The one clock every animating badge draws from: a timer that ticks at most
// 60 times a second while at least one badge holds it, and not at all
// otherwise.
class MirelBadgeClock : public QObject {
    Q_OBJECT
public:
    static MirelBadgeClock& shared();
    // Seconds since 1 January 2001 00:00 UTC, now.
    static double now();
    void hold();
    void release();
    int holders() const { return holders_; }

Q_SIGNALS:
    void ticked(double t);

private:
    MirelBadgeClock();
    QTimer timer_;
    int holders_ = 0;
};

// The item that draws one badge, with room around its square for what
// overhangs it (see MirelBotBadge.qml, which places it). Redraws on the
// shared clock only while running or waiting with motion allowed and shown.
class MirelBotBadgePainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isGroup READ isGroup WRITE setIsGroup NOTIFY inputsChanged)
    Q_PROPERTY(bool isPrivate READ isPrivate WRITE setIsPrivate NOTIFY inputsChanged)
    // "idle", "running" or "waiting"; any other text draws idle.
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY inputsChanged)
    Q_PROPERTY(qreal badgeSize READ badgeSize WRITE setBadgeSize NOTIFY inputsChanged)
    // A text, or undefined for none.
    Q_PROPERTY(QVariant colorHex READ colorHex WRITE setColorHex NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
    // Follows the badge's size alone: a list row given another bot's colour
    // or status does not place the painter again.
    Q_PROPERTY(qreal overhang READ overhang NOTIFY overhangChanged)
    // True while the badge redraws on the shared clock.
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

public:
    explicit MirelBotBadgePainter(QQuickItem* parent = nullptr);
    ~MirelBotBadgePainter() override;

    bool isGroup() const { return in_.isGroup; }
    void setIsGroup(bool value);
    bool isPrivate() const { return in_.isPrivate; }
    void setIsPrivate(bool value);
    QString status() const { return status_; }
    void setStatus(const QString& value);
    qreal badgeSize() const { return in_.size; }
    void setBadgeSize(qreal value);
    QVariant colorHex() const;
    void setColorHex(const QVariant& value);
    bool reduceMotion() const { return in_.reduceMotion; }
    void setReduceMotion(bool value);
    qreal overhang() const { return MirelBotBadgeDrawing::overhang(in_.size); }
    bool animating() const { return holding_; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void inputsChanged();
    void overhangChanged();
    void animatingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void inputsDidChange();
    void updateHold();
    void updateHold(bool shown);

    MirelBotBadgeDrawing::Inputs in_;
    QString status_ = QStringLiteral("idle");
    bool holding_ = false;
};

} // namespace mirel::design
