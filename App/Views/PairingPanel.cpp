#include "Views/PairingPanel.h"

#include <chrono>
#include <exception>

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <qrencode.h>

#include "Seams/BlockingWork.h"
#include "Seams/SyncClock.h"

namespace mirel::app {

namespace {

using Client = PairingQrModalView;

// Modules of white kept around the code, so a scanner finds its edges.
constexpr int kQuietZone = 2;

Client::ConnectMode connectMode(PairingPanel::Mode mode) {
    return Client::ConnectMode::allCases().at(std::size_t(mode));
}

const QString kNoReason = QStringLiteral("本机 qex-sorvan-ios 未就绪。请先在 QEX 启动手机访问插件后重试。");

} // namespace

QString PairingPanel::qexSorvanAppStoreURL() {
    static const QString url = QStringLiteral("https://apps.apple.com/app/qex-sorvan");
    return url;
}

QImage PairingPanel::makeQRImage(const QString& payload, int dimension) {
    const QByteArray bytes = payload.toUtf8();
    if (dimension < 1 || bytes.isEmpty()) {
        return {};
    }
    QRcode* code = QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code) {
        return {};
    }
    const int side = code->width + 2 * kQuietZone;
    QImage modules(side, side, QImage::Format_Grayscale8);
    modules.fill(255);
    for (int y = 0; y < code->width; ++y) {
        uchar* line = modules.scanLine(y + kQuietZone);
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1) {
                line[x + kQuietZone] = 0;
            }
        }
    }
    QRcode_free(code);
    return modules.scaled(dimension, dimension, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

PairingPanel::PairingPanel(QObject* parent) : QObject(parent) {
    timer_.setInterval(std::chrono::seconds(1));
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PairingPanel::tick);
}

PairingPanel::~PairingPanel() {
    disappear();
}

void PairingPanel::setMode(Mode mode) {
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    Q_EMIT modeChanged();
    if (shown_) {
        refresh();
    }
}

QStringList PairingPanel::modeTitles() const {
    QStringList titles;
    for (const auto& mode : Client::ConnectMode::allCases()) {
        titles.append(mode.title());
    }
    return titles;
}

QString PairingPanel::maskedURL() const {
    return offer_ ? Client::maskURL(offer_->pairURL) : QString();
}

QString PairingPanel::pinText() const {
    if (!offer_) {
        return {};
    }
    if (showPin_) {
        return offer_->pin;
    }
    return QString(std::max<qsizetype>(offer_->pin.size(), 6), QChar(0x2022));
}

QString PairingPanel::countdownText() const {
    if (remainingSec_ < 1) {
        return QStringLiteral("已过期，请刷新");
    }
    return QStringLiteral("剩余 %1:%2")
        .arg(remainingSec_ / 60)
        .arg(remainingSec_ % 60, 2, 10, QLatin1Char('0'));
}

void PairingPanel::appear() {
    if (shown_) {
        return;
    }
    shown_ = true;
    timer_.start();
    refresh();
}

void PairingPanel::disappear() {
    shown_ = false;
    timer_.stop();
    for (const auto& load : loads_) {
        load->request_stop();
    }
    loads_.clear();
}

void PairingPanel::refresh() {
    phase_ = Phase::Loading;
    copied_ = false;
    Q_EMIT stateChanged();

    auto stop = std::make_shared<std::stop_source>();
    loads_.push_back(stop);
    const Client::ConnectMode mode = connectMode(mode_);
    QPointer<PairingPanel> self(this);
    blockingWorkPool().start([self, stop, mode, factory = factory_]() mutable {
        Outcome outcome;
        try {
            outcome.offer = Client::loadOffer(mode, factory, /*allowSpawn=*/true, stop->get_token());
        } catch (const CancelledError&) {
            return;
        } catch (const Client::Error& e) {
            outcome.message = e.description();
        } catch (const std::exception& e) {
            outcome.message = QString::fromUtf8(e.what());
        } catch (...) {
        }
        if (stop->stop_requested()) {
            return;
        }
        // The panel is only touched on the main thread, where it may be gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), stop, outcome = std::move(outcome)] {
                if (!self) {
                    return;
                }
                std::erase(self->loads_, stop);
                if (!stop->stop_requested()) {
                    self->apply(outcome);
                }
            },
            Qt::QueuedConnection);
    });
}

void PairingPanel::apply(const Outcome& outcome) {
    QString message = outcome.message;
    if (outcome.offer) {
        if (outcome.offer->pairURL.contains(QStringLiteral("pair="))) {
            offer_ = outcome.offer;
            qrImage_ = makeQRImage(offer_->pairURL, 360);
            tick();
            phase_ = Phase::Ready;
            errorMessage_.clear();
            Q_EMIT stateChanged();
            return;
        }
        message = QStringLiteral("服务未返回真实 ?pair= URL，请确认 qex-sorvan-ios 已启动");
    }
    offer_.reset();
    qrImage_ = QImage();
    errorMessage_ = message.isEmpty() ? kNoReason : message;
    phase_ = Phase::Error;
    Q_EMIT stateChanged();
}

void PairingPanel::copyLink() {
    if (!offer_) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(offer_->pairURL);
    }
    copied_ = true;
    Q_EMIT stateChanged();
}

void PairingPanel::togglePin() {
    showPin_ = !showPin_;
    Q_EMIT stateChanged();
}

void PairingPanel::tick() {
    if (!offer_) {
        return;
    }
    const qint64 left = (offer_->expiresAt - QDateTime::currentMSecsSinceEpoch()) / 1000;
    setRemaining(left < 0 ? 0 : int(std::min<qint64>(left, std::numeric_limits<int>::max())));
}

void PairingPanel::setRemaining(int seconds) {
    if (seconds == remainingSec_) {
        return;
    }
    remainingSec_ = seconds;
    Q_EMIT remainingChanged();
}

PairingQrImage::PairingQrImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setMipmap(false);
    setSmooth(false);
}

void PairingQrImage::setImage(const QImage& image) {
    image_ = image;
    Q_EMIT imageChanged();
    update();
}

void PairingQrImage::paint(QPainter* painter) {
    if (image_.isNull()) {
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const qreal side = std::min(width(), height());
    painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), image_);
}

} // namespace mirel::app
