#include "Chat/ApprovalDecisionPolicy.h"

#include "Seams/TextRules.h"

namespace mirel {

namespace ApprovalPolicyModes {
ApprovalPolicyMode fromDefaultsValue(const std::optional<QString>& text) {
    if (!text) {
        return ApprovalPolicyMode::confirmDestructive;
    }
    return fromRawValue<ApprovalPolicyMode>(*text).value_or(ApprovalPolicyMode::confirmDestructive);
}
} // namespace ApprovalPolicyModes

namespace ApprovalDecisionPolicy {

const QSet<QString>& readOnlyTools() {
    static const QSet<QString> tools = {
        QStringLiteral("read_file"), QStringLiteral("list_dir"),     QStringLiteral("grep_search"),
        QStringLiteral("glob"),      QStringLiteral("find_by_name"), QStringLiteral("view_file"),
    };
    return tools;
}

bool shouldAutoApprove(ApprovalPolicyMode mode, const QString& toolName, const QString& workspaceRoot,
                       bool isAlwaysAllowed) {
    switch (mode) {
    case ApprovalPolicyMode::alwaysAsk:
        return false;
    case ApprovalPolicyMode::workspaceAuto:
        return !text::isBlank(workspaceRoot);
    case ApprovalPolicyMode::confirmDestructive:
        return isAlwaysAllowed ||
               readOnlyTools().contains(text::trimmedWhitespaceAndNewlines(toolName).toLower());
    }
    return false;
}

} // namespace ApprovalDecisionPolicy

} // namespace mirel
