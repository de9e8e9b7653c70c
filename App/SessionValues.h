#pragma once

// The small value types the session holds for its views: bot status,
// inspector tab kinds, preview mode, composer records, the image lightbox and
// the memory panel's rows. Enumerations keep their raw texts, which are also
// what the views see through the session's properties.

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "Chat/ChatMessage.h"

namespace mirel::app {

// A bot's run status as the views show it.
enum class MirelBotStatus { idle, running, waiting };

namespace MirelBotStatuses {
inline constexpr std::array<MirelBotStatus, 3> allCases = {MirelBotStatus::idle, MirelBotStatus::running,
                                                           MirelBotStatus::waiting};
QString rawValue(MirelBotStatus status);
// Exact, case-sensitive; any other text gives none.
std::optional<MirelBotStatus> fromRawValue(const QString& text);
} // namespace MirelBotStatuses

// The kinds of tab the right-hand inspector shows, in menu order.
enum class InspectorKind { files, preview, board, plugins, memory, terminal, botProfile, userProfile };

namespace InspectorKinds {
inline constexpr std::array<InspectorKind, 8> allCases = {
    InspectorKind::files,  InspectorKind::preview,  InspectorKind::board,      InspectorKind::plugins,
    InspectorKind::memory, InspectorKind::terminal, InspectorKind::botProfile, InspectorKind::userProfile,
};
QString rawValue(InspectorKind kind);
std::optional<InspectorKind> fromRawValue(const QString& text);
// The title of a new tab of this kind: the panel's name ("文件", "预览",
// "插件", "记忆", "终端"), "任务看板", "Bot 简介" or "用户资料".
QString defaultTitle(InspectorKind kind);
} // namespace InspectorKinds

// How the preview stage shows a document.
enum class PreviewMode { rendered, source };

namespace PreviewModes {
inline constexpr std::array<PreviewMode, 2> allCases = {PreviewMode::rendered, PreviewMode::source};
QString rawValue(PreviewMode mode);
std::optional<PreviewMode> fromRawValue(const QString& text);
} // namespace PreviewModes

// What the composer lets the next turn do.
enum class ComposerPermissionPreset { readOnly, workspaceEdit, fullAccess };

namespace ComposerPermissionPresets {
inline constexpr std::array<ComposerPermissionPreset, 3> allCases = {ComposerPermissionPreset::readOnly,
                                                                     ComposerPermissionPreset::workspaceEdit,
                                                                     ComposerPermissionPreset::fullAccess};
QString rawValue(ComposerPermissionPreset preset);
std::optional<ComposerPermissionPreset> fromRawValue(const QString& text);
// "仅可查看", "工作区内修改", "完全权限".
QString title(ComposerPermissionPreset preset);
} // namespace ComposerPermissionPresets

// The quote put in front of the next message.
struct ReplyQuote {
    QString author;
    QString excerpt;

    friend bool operator==(const ReplyQuote&, const ReplyQuote&) = default;
};

// The open image viewer. Every construction draws a new id, so two states
// built from the same images and index differ.
struct ChatImageLightboxState {
    ChatImageLightboxState(std::vector<ChatImageAttachment> images, int selectedIndex);

    QString id;
    std::vector<ChatImageAttachment> images;
    int selectedIndex = 0; // stored as given, no range test

    friend bool operator==(const ChatImageLightboxState&, const ChatImageLightboxState&) = default;
};

// One row of the memory panel, kept in memory only.
struct MemoryDemoEntry {
    QString id;
    QString text;
    QString source;
    QString time;

    friend bool operator==(const MemoryDemoEntry&, const MemoryDemoEntry&) = default;
};

// One tab of the right-hand inspector; `id` is unique among the tabs.
struct InspectorItem {
    QString id;
    InspectorKind kind = InspectorKind::files;
    QString title;
    std::optional<QString> fileID;   // the previewed file
    std::optional<QString> targetID; // the bot of a profile tab

    friend bool operator==(const InspectorItem&, const InspectorItem&) = default;
};

} // namespace mirel::app
