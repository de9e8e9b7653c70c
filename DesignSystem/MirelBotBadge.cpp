#include "MirelBotBadge.h"

#include <numbers>

#include <QCache>
#include <QConicalGradient>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "MirelSymbols.h"
#include "MirelTokens.h"

namespace mirel::design {

namespace {

using Status = MirelBotBadgeDrawing::Status;

// 1 January 2001 00:00 UTC in Unix seconds.
constexpr double kClockEpoch = 978307200.0;

QFont symbolFont(double size, QFont::Weight weight) {
    QFont font(MirelSymbolMap::fontFamily);
    font.setPointSizeF(MirelTokens::pointSizeFor(size));
    font.setWeight(weight);
    return font;
}

void drawSymbol(QPainter& p, const QString& name, const QRectF& box, double size, QFont::Weight weight,
                const QColor& color) {
    p.setFont(symbolFont(size, weight));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, MirelSymbolMap::glyph(name));
}

QPainterPath roundedSquare(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A rectangle with round top corners of `radius` and square bottom ones.
QPainterPath topRoundedRect(const QRectF& r, double radius) {
    const double rr = std::min({radius, r.width() / 2, r.height()});
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + rr);
    path.arcTo(QRectF(r.left(), r.top(), 2 * rr, 2 * rr), 180, -90);
    path.lineTo(r.right() - rr, r.top());
    path.arcTo(QRectF(r.right() - 2 * rr, r.top(), 2 * rr, 2 * rr), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

void paintGroupTile(QPainter& p, double s, const QColor& accent) {
    QColor tint = accent;
    tint.setAlphaF(0.15f);
    p.fillPath(roundedSquare(QRectF(0, 0, s, s), 0.27 * s), tint);
    drawSymbol(p, QStringLiteral("square.grid.2x2.fill"), QRectF(0, 0, s, s), 0.5 * s, QFont::Medium, accent);
}

void paintRobotCard(QPainter& p, double s, const QColor& accent, double eyeOffsetY, double eyeOpacity) {
    const QPainterPath card = roundedSquare(QRectF(0, 0, s, s), MirelBotBadgeDrawing::cardRadius(s));
    p.save();
    p.setClipPath(card, Qt::IntersectClip);
    p.fillRect(QRectF(0, 0, s, s), Qt::white);
    const QColor graphite = MirelBotBadgeDrawing::graphite();
    // Lifts are measured from the card's lower edge to the part's.
    const auto part = [s](double width, double height, double lift) {
        return QRectF((s - width * s) / 2, s - lift * s - height * s, width * s, height * s);
    };
    p.fillPath(roundedSquare(part(0.72, 0.20, 0.36), 0.08 * s), graphite);
    p.fillPath(topRoundedRect(part(0.60, 0.78, 0), 0.31 * s), graphite);
    const QRectF visor = part(0.44, 0.26, 0.33);
    p.fillPath(roundedSquare(visor, 0.13 * s), accent);
    const double w = MirelBotBadgeDrawing::eyeWidth(s);
    const double h = MirelBotBadgeDrawing::eyeHeight(s);
    const double gap = 0.10 * s;
    const double top = visor.center().y() - h / 2 + eyeOffsetY;
    p.setOpacity(p.opacity() * eyeOpacity);
    for (const double left : {visor.center().x() - gap / 2 - w, visor.center().x() + gap / 2}) {
        p.fillPath(roundedSquare(QRectF(left, top, w, h), w / 2), graphite);
    }
    p.restore();
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.09f), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);
}

void paintHalo(QPainter& p, const MirelBotBadgeDrawing::Inputs& in, double t, MirelAppearance appearance) {
    const double s = in.size;
    const QRectF ring(-2, -2, MirelBotBadgeDrawing::haloSide(s), MirelBotBadgeDrawing::haloSide(s));
    const QPainterPath outline = roundedSquare(ring, MirelBotBadgeDrawing::haloRadius(s));
    QColor running = MirelTokens::Colors::statusRunning().resolve(appearance);
    if (in.reduceMotion) {
        running.setAlphaF(0.7f);
        p.setPen(QPen(running, 2));
    } else {
        // Qt's conical gradient runs counter-clockwise on screen; the arc
        // turns clockwise, so the stops are mirrored: a stop at p of the
        // turn sits at 1 - p, from the negated start angle.
        QConicalGradient gradient(QPointF(s / 2, s / 2), -MirelBotBadgeDrawing::haloStartAngle(t));
        QColor clear = running;
        clear.setAlphaF(0);
        gradient.setColorAt(0.0, clear);
        gradient.setColorAt(1.0 - 0.89, running);
        gradient.setColorAt(1.0 - 0.62, clear);
        gradient.setColorAt(1.0, clear);
        p.setPen(QPen(QBrush(gradient), 2));
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

void paintWaitingDot(QPainter& p, double s, double pulse, MirelAppearance appearance) {
    const double d = MirelBotBadgeDrawing::dotDiameter(s);
    const QPointF centre(s - d / 2 + 3, d / 2 - 3);
    p.save();
    p.translate(centre);
    p.scale(pulse, pulse);
    const QRectF dot(-d / 2, -d / 2, d, d);
    p.setPen(QPen(MirelTokens::Colors::bgWindow().resolve(appearance), 1.5));
    p.setBrush(MirelTokens::Colors::statusWaiting().resolve(appearance));
    p.drawEllipse(dot);
    p.setFont(MirelTokens::uiFont(MirelBotBadgeDrawing::exclamationSize(s), QFont::Black));
    p.setPen(Qt::white);
    p.drawText(dot, Qt::AlignCenter, QStringLiteral("!"));
    p.restore();
}

} // namespace

std::optional<Status> MirelBotBadgeDrawing::statusFromRawValue(const QString& text) {
    if (text == QLatin1String("idle")) {
        return Status::idle;
    }
    if (text == QLatin1String("running")) {
        return Status::running;
    }
    if (text == QLatin1String("waiting")) {
        return Status::waiting;
    }
    return std::nullopt;
}

bool MirelBotBadgeDrawing::isDefaultGraphite(const std::optional<QString>& colorHex) {
    if (!colorHex) {
        return true;
    }
    const QString clean = colorHex->trimmed().toUpper();
    return clean.isEmpty() || clean == QLatin1String("#8E8E93");
}

QColor MirelBotBadgeDrawing::accent(const std::optional<QString>& colorHex) {
    return isDefaultGraphite(colorHex) ? defaultGreen() : mirelHex(*colorHex);
}

MirelBotBadgeDrawing::Motion MirelBotBadgeDrawing::motion(const Inputs& in, double t) {
    if (in.status != Status::waiting || in.reduceMotion) {
        return {};
    }
    const double eyes = std::sin(2 * std::numbers::pi * t / 2.4);
    return {0.35 * eyes - 0.15, 0.925 + 0.075 * eyes,
            1.035 + 0.085 * std::sin(2 * std::numbers::pi * t / 2.2)};
}

double MirelBotBadgeDrawing::haloStartAngle(double t) {
    double phase = std::fmod(t, 1.6);
    if (phase < 0) {
        phase += 1.6;
    }
    return 360.0 * phase / 1.6;
}

void MirelBotBadgeDrawing::paint(QPainter& p, const Inputs& in, double t, QPointF origin,
                                 MirelAppearance appearance) {
    const double s = in.size;
    if (!(s > 0)) {
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(origin);
    const Motion m = motion(in, t);
    const QColor accentColor = accent(in.colorHex);
    if (in.status == Status::running) {
        paintHalo(p, in, t, appearance);
    }
    if (in.isGroup) {
        paintGroupTile(p, s, accentColor);
    } else {
        paintRobotCard(p, s, accentColor, m.eyeOffsetY, m.eyeOpacity);
    }
    if (in.status == Status::waiting) {
        paintWaitingDot(p, s, m.pulse, appearance);
    }
    if (in.isPrivate) {
        drawSymbol(p, QStringLiteral("lock.fill"), QRectF(-2, -2, 7, 7), 7, QFont::Bold,
                   MirelTokens::Colors::textSecondary().resolve(appearance));
    }
    p.restore();
}

MirelBadgeClock& MirelBadgeClock::shared() {
    static MirelBadgeClock clock;
    return clock;
}

double MirelBadgeClock::now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kClockEpoch;
}

MirelBadgeClock::MirelBadgeClock() {
    // 17 ms: never more than 60 frames a second.
    timer_.setInterval(17);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Q_EMIT ticked(now()); });
}

void MirelBadgeClock::hold() {
    if (holders_++ == 0) {
        timer_.start();
    }
}

void MirelBadgeClock::release() {
    if (holders_ > 0 && --holders_ == 0) {
        timer_.stop();
    }
}

MirelBotBadgePainter::MirelBotBadgePainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(MirelTokensQml::shared(), &MirelTokensQml::appearanceChanged, this, [this] { update(); });
}

MirelBotBadgePainter::~MirelBotBadgePainter() {
    if (holding_) {
        MirelBadgeClock::shared().release();
    }
}

void MirelBotBadgePainter::setIsGroup(bool value) {
    if (in_.isGroup != value) {
        in_.isGroup = value;
        inputsDidChange();
    }
}

void MirelBotBadgePainter::setIsPrivate(bool value) {
    if (in_.isPrivate != value) {
        in_.isPrivate = value;
        inputsDidChange();
    }
}

void MirelBotBadgePainter::setStatus(const QString& value) {
    if (status_ != value) {
        status_ = value;
        in_.status = MirelBotBadgeDrawing::statusFromRawValue(value).value_or(Status::idle);
        inputsDidChange();
    }
}

void MirelBotBadgePainter::setBadgeSize(qreal value) {
    if (in_.size != value) {
        const qreal before = overhang();
        in_.size = value;
        inputsDidChange();
        if (overhang() != before) {
            Q_EMIT overhangChanged();
        }
    }
}

QVariant MirelBotBadgePainter::colorHex() const {
    return in_.colorHex ? QVariant(*in_.colorHex) : QVariant();
}

void MirelBotBadgePainter::setColorHex(const QVariant& value) {
    const std::optional<QString> hex = value.isValid() && !value.isNull() && value.canConvert<QString>()
                                           ? std::optional<QString>(value.toString())
                                           : std::nullopt;
    if (in_.colorHex != hex) {
        in_.colorHex = hex;
        inputsDidChange();
    }
}

void MirelBotBadgePainter::setReduceMotion(bool value) {
    if (in_.reduceMotion != value) {
        in_.reduceMotion = value;
        inputsDidChange();
    }
}

void MirelBotBadgePainter::inputsDidChange() {
    Q_EMIT inputsChanged();
    updateHold();
    update();
}

void MirelBotBadgePainter::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        updateHold(value.window != nullptr);
    } else if (change == ItemVisibleHasChanged) {
        updateHold();
    }
}

void MirelBotBadgePainter::updateHold() {
    updateHold(window() != nullptr);
}

void MirelBotBadgePainter::updateHold(bool shown) {
    const bool wanted = in_.status != Status::idle && !in_.reduceMotion && isVisible() && shown;
    if (wanted == holding_) {
        return;
    }
    holding_ = wanted;
    MirelBadgeClock& clock = MirelBadgeClock::shared();
    if (wanted) {
        clock.hold();
        connect(&clock, &MirelBadgeClock::ticked, this, &QQuickItem::update);
    } else {
        disconnect(&clock, &MirelBadgeClock::ticked, this, nullptr);
        clock.release();
    }
    Q_EMIT animatingChanged();
}

void MirelBotBadgePainter::paint(QPainter* painter) {
    // An idle or still badge draws the frame at rest; a moving one the
    // shared clock's moment, so all of them move in step.
    const MirelAppearance appearance = MirelTokensQml::shared()->appearance();
    const QPointF origin(overhang(), overhang());
    if (holding_) {
        MirelBotBadgeDrawing::paint(*painter, in_, MirelBadgeClock::now(), origin, appearance);
        return;
    }
    // The frame at rest depends on the inputs alone: it is drawn once per
    // look and copied after that (a list that reuses its rows gives each
    // one another bot's badge). Only onto whole device pixels, where the
    // copy is the same as drawing it again.
    const QTransform device = painter->deviceTransform();
    const qreal scale = device.m11();
    const QSize pixels(qCeil(width() * scale), qCeil(height() * scale));
    if (device.type() > QTransform::TxScale || scale <= 0 || device.m22() != scale ||
        device.dx() != std::round(device.dx()) || device.dy() != std::round(device.dy()) ||
        pixels.isEmpty()) {
        MirelBotBadgeDrawing::paint(*painter, in_, 0, origin, appearance);
        return;
    }
    // Every badge at rest on screen, a few hundred looks at most.
    static QCache<QString, QImage> frames(8 * 1024 * 1024);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8x%9|%10")
                            .arg(int(in_.isGroup))
                            .arg(int(in_.isPrivate))
                            .arg(int(in_.status))
                            .arg(in_.size)
                            .arg(in_.colorHex ? QStringLiteral("#") + *in_.colorHex : QStringLiteral("-"))
                            .arg(int(appearance))
                            .arg(scale)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(int(painter->renderHints()));
    QImage frame;
    if (const QImage* cached = frames.object(key)) {
        frame = *cached;
    } else {
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        {
            QPainter p(&frame);
            p.setRenderHints(painter->renderHints());
            p.scale(scale, scale);
            MirelBotBadgeDrawing::paint(p, in_, 0, origin, appearance);
        }
        frames.insert(key, new QImage(frame), qsizetype(frame.sizeInBytes()));
    }
    painter->save();
    painter->resetTransform();
    // What is left of the device transform (a redirection's offset) stays.
    const QTransform left = painter->deviceTransform();
    painter->translate(device.dx() - left.dx(), device.dy() - left.dy());
    painter->drawImage(QPointF(0, 0), frame);
    painter->restore();
}

} // namespace mirel::design
