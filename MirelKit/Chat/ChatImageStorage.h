#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "Chat/ChatMessage.h"

namespace mirel {

// Copies attached images into the application's own folder so that a
// transcript can refer to them after the source has moved or gone.
namespace ChatImageStorage {

// ~/.mirel/chat-images
QString defaultDirectoryURL();

// Stores `data` unchanged as "<UUID>.<ext>" directly in the folder (the
// default one when absent), creating the folder 0700 with its parents when
// nothing exists there. The file is created owner-only (0600) and written
// atomically. `ext` is the lower-cased extension of the given name when it is
// an image extension we keep, else "png". Throws std::runtime_error with the
// system's reason when the folder or the file cannot be made.
ChatImageAttachment saveImageData(const QByteArray& data, const QString& fileName,
                                  const std::optional<QString>& directoryURL = std::nullopt);

} // namespace ChatImageStorage

// How many columns and thumbnails the chat stage shows for a line's images.
struct ChatImageGridLayout {
    int columns = 1;
    int visibleCount = 0;
    int overflowCount = 0;
    bool isSingleAspect = false;

    static constexpr int maxVisible = 6;
    static ChatImageGridLayout resolve(int count);

    friend bool operator==(const ChatImageGridLayout&, const ChatImageGridLayout&) = default;
};

} // namespace mirel
