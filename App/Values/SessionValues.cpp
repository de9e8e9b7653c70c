#include "Values/SessionValues.h"

#include <QUuid>

#include "L10n.h"
#include "Seams/TextRules.h"

namespace mirel::app {

bool MessageTextValue::blank() const {
    return text::isBlank(text);
}

QString InspectorKinds::defaultTitle(InspectorKind kind) {
    switch (kind) {
    case InspectorKind::files:
        return design::L10n::Panel::files();
    case InspectorKind::preview:
        return design::L10n::Panel::preview();
    case InspectorKind::board:
        return QStringLiteral("任务看板");
    case InspectorKind::plugins:
        return design::L10n::Panel::plugins();
    case InspectorKind::memory:
        return design::L10n::Panel::memory();
    case InspectorKind::terminal:
        return design::L10n::Panel::terminal();
    case InspectorKind::botProfile:
        return QStringLiteral("Bot 简介");
    case InspectorKind::userProfile:
        return QStringLiteral("用户资料");
    }
    return {};
}

QString ComposerPermissionPresets::title(ComposerPermissionPreset preset) {
    switch (preset) {
    case ComposerPermissionPreset::readOnly:
        return QStringLiteral("仅可查看");
    case ComposerPermissionPreset::workspaceEdit:
        return QStringLiteral("工作区内修改");
    case ComposerPermissionPreset::fullAccess:
        return QStringLiteral("完全权限");
    }
    return {};
}

bool ComposerPermissionPresets::deniesWithoutAsking(ComposerPermissionPreset preset,
                                                    const QString& toolName) {
    if (preset != ComposerPermissionPreset::readOnly) {
        return false;
    }
    // Matched the way the approval policy matches its read-only tools, so
    // that no spelling of a tool name slips past a refusal.
    const QString tool = toolName.trimmed().toLower();
    return tool == QLatin1String("write_file") || tool == QLatin1String("bash");
}

ChatImageLightboxState::ChatImageLightboxState(std::vector<ChatImageAttachment> images, int selectedIndex)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), images(std::move(images)),
      selectedIndex(selectedIndex) {}

QVariantList ChatImageLightboxState::imageList() const {
    QVariantList out;
    out.reserve(qsizetype(images.size()));
    for (const ChatImageAttachment& image : images) {
        out.append(QVariant::fromValue(ImageAttachmentValue(image)));
    }
    return out;
}

} // namespace mirel::app
