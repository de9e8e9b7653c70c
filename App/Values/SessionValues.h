#pragma once

// The small value types the session holds for its views: bot status,
// inspector tab kinds, preview mode, composer records, the image lightbox and
// the memory panel's rows. Each enumeration sits in a namespace of the same
// name in the plural, which QML knows with the enumeration inside it
// (`PreviewModes.PreviewMode.source`). Its raw texts, given by its
// `EnumTexts` table below, are what the state files store.

#include <array>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Chat/ChatMessage.h"
#include "Protocol/WireEnum.h"

namespace mirel::app {

// A bot's run status as the views show it.
namespace MirelBotStatuses {
Q_NAMESPACE
QML_ELEMENT
enum class MirelBotStatus { idle, running, waiting };
Q_ENUM_NS(MirelBotStatus)
} // namespace MirelBotStatuses
using MirelBotStatus = MirelBotStatuses::MirelBotStatus;

// The kinds of tab the right-hand inspector shows, in menu order.
namespace InspectorKinds {
Q_NAMESPACE
QML_ELEMENT
enum class InspectorKind { files, preview, board, plugins, memory, terminal, botProfile, userProfile };
Q_ENUM_NS(InspectorKind)

// The title of a new tab of this kind: the panel's name ("文件", "预览",
// "插件", "记忆", "终端"), "任务看板", "Bot 简介" or "用户资料".
QString defaultTitle(InspectorKind kind);
} // namespace InspectorKinds
using InspectorKind = InspectorKinds::InspectorKind;

// How the preview stage shows a document.
namespace PreviewModes {
Q_NAMESPACE
QML_ELEMENT
enum class PreviewMode { rendered, source };
Q_ENUM_NS(PreviewMode)
} // namespace PreviewModes
using PreviewMode = PreviewModes::PreviewMode;

// What the composer lets the next turn do.
namespace ComposerPermissionPresets {
Q_NAMESPACE
QML_ELEMENT
enum class ComposerPermissionPreset { readOnly, workspaceEdit, fullAccess };
Q_ENUM_NS(ComposerPermissionPreset)

// "仅可查看", "工作区内修改", "完全权限".
QString title(ComposerPermissionPreset preset);
// True when the preset refuses the tool outright, without asking: the
// view-only preset refuses writing files and running commands.
bool deniesWithoutAsking(ComposerPermissionPreset preset, const QString& toolName);
} // namespace ComposerPermissionPresets
using ComposerPermissionPreset = ComposerPermissionPresets::ComposerPermissionPreset;

} // namespace mirel::app

namespace mirel {

template <> struct EnumTexts<app::MirelBotStatus> {
    static constexpr std::string_view name = "bot status";
    static constexpr std::array<EnumText<app::MirelBotStatus>, 3> cases{{
        {app::MirelBotStatus::idle, "idle"},
        {app::MirelBotStatus::running, "running"},
        {app::MirelBotStatus::waiting, "waiting"},
    }};
};

// In menu order.
template <> struct EnumTexts<app::InspectorKind> {
    static constexpr std::string_view name = "inspector kind";
    static constexpr std::array<EnumText<app::InspectorKind>, 8> cases{{
        {app::InspectorKind::files, "files"},
        {app::InspectorKind::preview, "preview"},
        {app::InspectorKind::board, "board"},
        {app::InspectorKind::plugins, "plugins"},
        {app::InspectorKind::memory, "memory"},
        {app::InspectorKind::terminal, "terminal"},
        {app::InspectorKind::botProfile, "botProfile"},
        {app::InspectorKind::userProfile, "userProfile"},
    }};
};

template <> struct EnumTexts<app::PreviewMode> {
    static constexpr std::string_view name = "preview mode";
    static constexpr std::array<EnumText<app::PreviewMode>, 2> cases{{
        {app::PreviewMode::rendered, "rendered"},
        {app::PreviewMode::source, "source"},
    }};
};

template <> struct EnumTexts<app::ComposerPermissionPreset> {
    static constexpr std::string_view name = "permission preset";
    static constexpr std::array<EnumText<app::ComposerPermissionPreset>, 3> cases{{
        {app::ComposerPermissionPreset::readOnly, "readOnly"},
        {app::ComposerPermissionPreset::workspaceEdit, "workspaceEdit"},
        {app::ComposerPermissionPreset::fullAccess, "fullAccess"},
    }};
};

} // namespace mirel

namespace mirel::app {

// The quote put in front of the next message. The session shows "no quote"
// as the empty quote (no author, no excerpt).
struct ReplyQuote {
    Q_GADGET
    QML_VALUE_TYPE(replyQuote)
    Q_PROPERTY(QString author MEMBER author)
    Q_PROPERTY(QString excerpt MEMBER excerpt)

public:
    QString author;
    QString excerpt;

    bool isEmpty() const { return author.isEmpty() && excerpt.isEmpty(); }
    friend bool operator==(const ReplyQuote&, const ReplyQuote&) = default;
};

// A message's text as the transcript hands it to its views. QML holds it as
// this small value and reads `text` only where it needs the characters (a
// copy, a quote): a reply that grows with every delta is then not copied
// into the script engine's heap at each change, where every copy of a long
// text brings the next garbage collection nearer.
struct MessageTextValue {
    Q_GADGET
    QML_VALUE_TYPE(messageText)
    Q_PROPERTY(QString text MEMBER text)
    // Nothing but white space.
    Q_PROPERTY(bool blank READ blank)
    // The number of UTF-16 units.
    Q_PROPERTY(int length READ length)

public:
    QString text;

    bool blank() const;
    int length() const { return int(text.size()); }
    friend bool operator==(const MessageTextValue&, const MessageTextValue&) = default;
};

// One image attached to a message or staged in the composer, as QML reads it.
struct ImageAttachmentValue {
    Q_GADGET
    QML_VALUE_TYPE(imageAttachment)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(QString path MEMBER path)

public:
    ImageAttachmentValue() = default;
    explicit ImageAttachmentValue(const ChatImageAttachment& image)
        : id(image.id), fileName(image.fileName), path(image.path) {}

    QString id;
    QString fileName;
    QString path;
};

// The open image viewer. Every construction from images draws a new id, so
// two states built from the same images and index differ; the default state
// (no id, no images) stands for "no lightbox".
struct ChatImageLightboxState {
    Q_GADGET
    QML_VALUE_TYPE(chatImageLightboxState)
    Q_PROPERTY(QString id MEMBER id)
    // ImageAttachmentValue each.
    Q_PROPERTY(QVariantList images READ imageList)
    Q_PROPERTY(int selectedIndex MEMBER selectedIndex)

public:
    ChatImageLightboxState() = default;
    ChatImageLightboxState(std::vector<ChatImageAttachment> images, int selectedIndex);

    QVariantList imageList() const;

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

// One tab of the right-hand inspector; `id` is unique among the tabs. QML
// reads an absent file or target as the empty text, and the item with no id
// as "none".
struct InspectorItem {
    Q_GADGET
    QML_VALUE_TYPE(inspectorItem)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(mirel::app::InspectorKinds::InspectorKind kind MEMBER kind)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString fileID READ fileIDText)
    Q_PROPERTY(QString targetID READ targetIDText)

public:
    QString id;
    InspectorKind kind = InspectorKind::files;
    QString title;
    std::optional<QString> fileID;   // the previewed file
    std::optional<QString> targetID; // the bot of a profile tab

    QString fileIDText() const { return fileID.value_or(QString()); }
    QString targetIDText() const { return targetID.value_or(QString()); }
    friend bool operator==(const InspectorItem&, const InspectorItem&) = default;
};

} // namespace mirel::app
