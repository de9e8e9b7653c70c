#pragma once

// The session's values as the maps and lists QML reads. Optional members
// that are absent become an invalid QVariant (undefined in QML).

#include <optional>

#include <QVariantList>
#include <QVariantMap>

#include "Chat/ChatMessage.h"
#include "DemoBot.h"
#include "Protocol/EngineIdentity.h"
#include "SessionValues.h"
#include "Workspace/FileNode.h"

namespace mirel::app {

QVariant optionalText(const std::optional<QString>& text);
QStringList toStringList(const std::vector<QString>& texts);

QVariantMap toVariantMap(const DemoBot& bot);
QVariantMap toVariantMap(const InspectorItem& item);
// With the children as a nested list.
QVariantMap toVariantMap(const FileNode& node);
QVariantMap toVariantMap(const ChatImageAttachment& image);
QVariantList toVariantList(const std::vector<ChatImageAttachment>& images);
QVariantMap toVariantMap(const ApprovalCard& card);
QVariantMap toVariantMap(const ChatProgressStep& step);
QVariantMap toVariantMap(const ChatMessage& message);
QVariantMap toVariantMap(const ReplyQuote& quote);
QVariantMap toVariantMap(const ChatImageLightboxState& state);
QVariantMap toVariantMap(const EngineBenchmark& benchmark);
QVariantMap toVariantMap(const MemoryDemoEntry& entry);

// Back from QML: an empty map means none. A map without the record's
// required texts (or with an unknown kind) also gives none.
std::optional<ReplyQuote> replyQuoteFromVariant(const QVariantMap& map);
std::optional<InspectorItem> inspectorItemFromVariant(const QVariantMap& map);

} // namespace mirel::app
