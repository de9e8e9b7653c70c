#pragma once

// The rows' nested values as the maps and lists the list models' roles
// carry. Optional members that are absent become an invalid QVariant
// (undefined in QML).

#include <optional>

#include <QVariantList>
#include <QVariantMap>

#include "Chat/ChatMessage.h"
#include "Workspace/FileNode.h"

namespace mirel::app {

QVariant optionalText(const std::optional<QString>& text);
QStringList toStringList(const std::vector<QString>& texts);

// With the children as a nested list.
QVariantMap toVariantMap(const FileNode& node);
QVariantMap toVariantMap(const ChatImageAttachment& image);
QVariantList toVariantList(const std::vector<ChatImageAttachment>& images);
QVariantMap toVariantMap(const ApprovalCard& card);
QVariantMap toVariantMap(const ChatProgressStep& step);
QVariantMap toVariantMap(const ChatMessage& message);

} // namespace mirel::app
