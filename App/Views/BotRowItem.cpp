#include "Views/BotRowItem.h"

#include "Views/VisibleText.h"

namespace mirel::app {

BotRowItem::BotRowItem(QQuickItem* parent) : QQuickItem(parent) {}

void BotRowItem::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    visibleName_ = mirel::app::visibleName(name);
    Q_EMIT nameChanged();
}

void BotRowItem::setIsGroup(bool isGroup) {
    if (isGroup == isGroup_) {
        return;
    }
    isGroup_ = isGroup;
    Q_EMIT isGroupChanged();
}

void BotRowItem::setStatus(const QString& status) {
    if (status == status_) {
        return;
    }
    status_ = status;
    Q_EMIT statusChanged();
    updateTrailingKind();
}

void BotRowItem::setMeta(const QString& meta) {
    if (meta == meta_) {
        return;
    }
    meta_ = meta;
    Q_EMIT metaChanged();
    updateTrailingKind();
}

void BotRowItem::setTag(const QString& tag) {
    if (tag == tag_) {
        return;
    }
    tag_ = tag;
    Q_EMIT tagChanged();
    updateTrailingKind();
}

void BotRowItem::setWorkspaceHint(const QString& hint) {
    if (hint == workspaceHint_) {
        return;
    }
    workspaceHint_ = hint;
    Q_EMIT workspaceHintChanged();
    updateTrailingKind();
}

void BotRowItem::setColorHex(const QString& hex) {
    if (hex == colorHex_) {
        return;
    }
    colorHex_ = hex;
    Q_EMIT colorHexChanged();
}

void BotRowItem::setRowHeight(qreal height) {
    if (height == rowHeight_) {
        return;
    }
    rowHeight_ = height;
    Q_EMIT rowHeightChanged();
    updateTrailingKind();
}

void BotRowItem::updateTrailingKind() {
    const QString kind = !workspaceHint_.isEmpty()                              ? QStringLiteral("hint")
                         : rowHeight_ > 32 && !tag_.isEmpty()                   ? QStringLiteral("tag")
                         : status_ == QLatin1String("idle") && !meta_.isEmpty() ? QStringLiteral("meta")
                                                                                : QString();
    if (kind == trailingKind_) {
        return;
    }
    trailingKind_ = kind;
    Q_EMIT trailingKindChanged();
}

} // namespace mirel::app
