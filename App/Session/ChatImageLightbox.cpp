#include "Session/ChatImageLightbox.h"

namespace mirel::app {

void ChatImageLightbox::setState(const std::optional<ChatImageLightboxState>& state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    Q_EMIT stateChanged();
}

void ChatImageLightbox::open(const QVariantList& images, int selectedIndex) {
    std::vector<ChatImageAttachment> attachments;
    attachments.reserve(size_t(images.size()));
    for (const QVariant& image : images) {
        if (image.metaType() == QMetaType::fromType<ImageAttachmentValue>()) {
            const auto value = image.value<ImageAttachmentValue>();
            attachments.push_back({value.id, value.fileName, value.path});
            continue;
        }
        const QVariantMap map = image.toMap();
        attachments.push_back({map.value(QStringLiteral("id")).toString(),
                               map.value(QStringLiteral("fileName")).toString(),
                               map.value(QStringLiteral("path")).toString()});
    }
    setState(ChatImageLightboxState(std::move(attachments), selectedIndex));
}

void ChatImageLightbox::selectImage(int selectedIndex) {
    if (!state_) {
        return;
    }
    ChatImageLightboxState next = *state_;
    next.selectedIndex = selectedIndex;
    setState(next);
}

} // namespace mirel::app
