#include "Layout/BotDraftValidator.h"

#include "Seams/TextRules.h"

namespace mirel {

BotDraftValidationError::BotDraftValidationError(Kind kind, int max)
    : kind_(kind), max_(max), what_(message().toUtf8()) {}

QString BotDraftValidationError::message() const {
    switch (kind_) {
    case Kind::emptyName:
        return QStringLiteral("名称不能为空");
    case Kind::nameTooLong:
        return QStringLiteral("名称不能超过 ") + QString::number(max_) + QStringLiteral(" 个字符");
    case Kind::groupRequiresAtLeastTwoMembers:
        return QStringLiteral("建群至少选择 2 个成员 Bot");
    case Kind::invalidColorHex:
        return QStringLiteral("请选择白名单内的图标颜色");
    }
    return {};
}

const QStringList& BotDraftValidator::allowedColorHexes() {
    static const QStringList palette{
        QStringLiteral("#8E8E93"), QStringLiteral("#22C98A"), QStringLiteral("#34C759"),
        QStringLiteral("#14B8A6"), QStringLiteral("#0EA5E9"), QStringLiteral("#007AFF"),
        QStringLiteral("#5856D6"), QStringLiteral("#8B5CF6"), QStringLiteral("#EC4899"),
        QStringLiteral("#FF3B30"), QStringLiteral("#FF9F0A"), QStringLiteral("#EAB308"),
    };
    return palette;
}

namespace {

// Trimmed, non-empty, each once (exact comparison), first-seen order.
QStringList cleanedList(const QStringList& raw) {
    QStringList out;
    for (const QString& s : raw) {
        const QString t = text::trimmedWhitespaceAndNewlines(s);
        if (!t.isEmpty() && !out.contains(t)) {
            out.push_back(t);
        }
    }
    return out;
}

} // namespace

ValidatedBotDraft BotDraftValidator::validate(const BotDraftInput& input) {
    ValidatedBotDraft out;
    out.kind = input.kind;
    out.name = text::trimmedWhitespaceAndNewlines(input.name);
    if (out.name.isEmpty()) {
        throw BotDraftValidationError::emptyName();
    }
    if (text::graphemeCount(out.name) > maxNameLength) {
        throw BotDraftValidationError::nameTooLong(maxNameLength);
    }
    out.tags = cleanedList(input.rawTags);
    if (input.kind == BotDraftKind::group) {
        out.memberIDs = cleanedList(input.memberIDs);
        if (out.memberIDs.size() < 2) {
            throw BotDraftValidationError::groupRequiresAtLeastTwoMembers();
        }
    }
    out.iconColorHex = text::trimmedWhitespaceAndNewlines(input.iconColorHex).toUpper();
    if (!allowedColorHexes().contains(out.iconColorHex)) {
        throw BotDraftValidationError::invalidColorHex();
    }
    out.workspace = text::trimmedWhitespaceAndNewlines(input.workspace);
    return out;
}

} // namespace mirel
