#include "Chat/ApprovalDecisionPolicy.h"

#include "Foundation/TextRules.h"

namespace mirel {

namespace ApprovalPolicyModes {
QString rawValue(ApprovalPolicyMode mode) {
    switch (mode) {
    case ApprovalPolicyMode::confirmDestructive:
        return QStringLiteral("confirm_destructive");
    case ApprovalPolicyMode::alwaysAsk:
        return QStringLiteral("always_ask");
    case ApprovalPolicyMode::workspaceAuto:
        return QStringLiteral("workspace_auto");
    }
    return {};
}

std::optional<ApprovalPolicyMode> fromRawValue(const QString& text) {
    for (auto mode : allCases) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

ApprovalPolicyMode fromDefaultsValue(const std::optional<QString>& text) {
    if (!text) {
        return ApprovalPolicyMode::confirmDestructive;
    }
    return fromRawValue(*text).value_or(ApprovalPolicyMode::confirmDestructive);
}
} // namespace ApprovalPolicyModes

void to_json(nlohmann::json& j, ApprovalPolicyMode mode) {
    j = ApprovalPolicyModes::rawValue(mode).toStdString();
}

void from_json(const nlohmann::json& j, ApprovalPolicyMode& mode) {
    if (!j.is_string()) {
        throw nlohmann::json::type_error::create(302, "approval mode must be a string", &j);
    }
    auto parsed = ApprovalPolicyModes::fromRawValue(QString::fromStdString(j.get_ref<const std::string&>()));
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown approval mode", &j);
    }
    mode = *parsed;
}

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
