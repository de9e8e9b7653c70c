#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "Client/PairingQrModalView.h"

namespace mirel::app {

// The state of the phone pairing panel (PairingQrModalView.qml): the chosen
// connection mode, the offer the phone-access plug-in made for it, its QR
// code, masked link, PIN and countdown, or the reason there is none.
//
// The plug-in client blocks, so every refresh runs it on the global thread
// pool and applies the outcome here on the main thread. Refreshes are not
// serialised: whichever finishes last is shown. A panel that goes away asks
// the loads under way to stop and drops what they bring. Nothing here logs;
// the PIN and the full link stay in this object and the clipboard.
class PairingPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QStringList modeTitles READ modeTitles CONSTANT)
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY stateChanged)
    Q_PROPERTY(QImage qrImage READ qrImage NOTIFY stateChanged)
    Q_PROPERTY(QString maskedURL READ maskedURL NOTIFY stateChanged)
    Q_PROPERTY(bool showPin READ showPin NOTIFY stateChanged)
    Q_PROPERTY(QString pinText READ pinText NOTIFY stateChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY stateChanged)
    Q_PROPERTY(int remainingSec READ remainingSec NOTIFY remainingChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY remainingChanged)
    Q_PROPERTY(bool countdownUrgent READ countdownUrgent NOTIFY remainingChanged)

public:
    using Client = mirel::PairingQrModalView;

    // The order of Client::ConnectMode::allCases().
    enum class Mode { Lan, Tailscale, Cloudflare, Easytier };
    Q_ENUM(Mode)
    enum class Phase { Loading, Ready, Error };
    Q_ENUM(Phase)

    // The address of the companion app's store page.
    static QString qexSorvanAppStoreURL();

    // A QR code of `payload`'s UTF-8 bytes at error correction M, with a
    // quiet zone, scaled without smoothing to `dimension` pixels square.
    // Null when the payload cannot be encoded.
    static QImage makeQRImage(const QString& payload, int dimension = 360);

    explicit PairingPanel(QObject* parent = nullptr);
    ~PairingPanel() override;

    // When set, offers come from it (on a pool thread) instead of the plug-in.
    void setOfferFactory(Client::OfferFactory factory) { factory_ = std::move(factory); }

    Mode mode() const { return mode_; }
    // Choosing another mode refreshes at once; the current one does nothing.
    void setMode(Mode mode);
    QStringList modeTitles() const;
    Phase phase() const { return phase_; }
    QString errorMessage() const { return errorMessage_; }
    bool hasOffer() const { return offer_.has_value(); }
    QImage qrImage() const { return qrImage_; }
    QString maskedURL() const;
    bool showPin() const { return showPin_; }
    // The PIN when shown, else one bullet per character, at least six.
    QString pinText() const;
    bool copied() const { return copied_; }
    int remainingSec() const { return remainingSec_; }
    QString countdownText() const;
    bool countdownUrgent() const { return remainingSec_ <= 15; }

    // The panel came on screen: the first refresh and the one-second tick.
    Q_INVOKABLE void appear();
    // It went away: the tick stops and loads under way are dropped.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void refresh();
    // Puts the full link on the clipboard.
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void tick();

Q_SIGNALS:
    void modeChanged();
    void stateChanged();
    void remainingChanged();

private:
    struct Outcome {
        std::optional<Client::Offer> offer;
        QString message;
    };
    void apply(const Outcome& outcome);
    void setRemaining(int seconds);

    Client::OfferFactory factory_;
    Mode mode_ = Mode::Lan;
    Phase phase_ = Phase::Loading;
    QString errorMessage_;
    std::optional<Client::Offer> offer_;
    QImage qrImage_;
    int remainingSec_ = 0;
    bool showPin_ = false;
    bool copied_ = false;
    bool shown_ = false;
    QTimer timer_;
    std::vector<std::shared_ptr<std::stop_source>> loads_;
};

// The QR image of a PairingPanel, drawn scaled to the item's square without
// smoothing so that every module stays a sharp square.
class PairingQrImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
public:
    explicit PairingQrImage(QQuickItem* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void paint(QPainter* painter) override;
Q_SIGNALS:
    void imageChanged();

private:
    QImage image_;
};

} // namespace mirel::app
