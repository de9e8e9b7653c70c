#pragma once

#include <optional>

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Values/SessionValues.h"

namespace mirel::app {

// The full-window image viewer's state, owned by ComposerArea: which images
// it shows (a message's attachments or the staged ones) and the one
// selected; closed while it holds none.
class ChatImageLightbox : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the composer.")

    // The state with no id while no lightbox is open.
    Q_PROPERTY(mirel::app::ChatImageLightboxState state READ stateValue NOTIFY stateChanged)

public:
    const std::optional<ChatImageLightboxState>& state() const { return state_; }
    void setState(const std::optional<ChatImageLightboxState>& state);
    ChatImageLightboxState stateValue() const { return state_.value_or(ChatImageLightboxState()); }
    // Opens the lightbox on a new state of `images` (the attachments of a
    // message or the staged images, as maps {id, fileName, path} or image
    // values) at `selectedIndex`, stored as given.
    Q_INVOKABLE void open(const QVariantList& images, int selectedIndex);
    // The open lightbox, same id and images, at `selectedIndex` as given;
    // nothing while it is closed.
    Q_INVOKABLE void selectImage(int selectedIndex);
    Q_INVOKABLE void close() { setState(std::nullopt); }

Q_SIGNALS:
    void stateChanged();

private:
    std::optional<ChatImageLightboxState> state_;
};

} // namespace mirel::app
