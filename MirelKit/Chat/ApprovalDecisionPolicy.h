#pragma once

#include <array>
#include <optional>

#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>

namespace mirel {

// The user's approval mode; also the value of "mirel.general.approvalPolicy".
enum class ApprovalPolicyMode { confirmDestructive, alwaysAsk, workspaceAuto };

namespace ApprovalPolicyModes {
inline constexpr std::array<ApprovalPolicyMode, 3> allCases = {
    ApprovalPolicyMode::confirmDestructive, ApprovalPolicyMode::alwaysAsk, ApprovalPolicyMode::workspaceAuto};
QString rawValue(ApprovalPolicyMode mode);
// Exact, case-sensitive.
std::optional<ApprovalPolicyMode> fromRawValue(const QString& text);
// How the session reads the user default: absent or unknown text is
// `confirmDestructive`.
ApprovalPolicyMode fromDefaultsValue(const std::optional<QString>& text);
} // namespace ApprovalPolicyModes

void to_json(nlohmann::json& j, ApprovalPolicyMode mode);
void from_json(const nlohmann::json& j, ApprovalPolicyMode& mode);

// Whether a tool request can be answered without asking the user.
namespace ApprovalDecisionPolicy {
// Tools that never need asking in `confirmDestructive` mode.
const QSet<QString>& readOnlyTools();

bool shouldAutoApprove(ApprovalPolicyMode mode, const QString& toolName, const QString& workspaceRoot,
                       bool isAlwaysAllowed);
} // namespace ApprovalDecisionPolicy

} // namespace mirel
