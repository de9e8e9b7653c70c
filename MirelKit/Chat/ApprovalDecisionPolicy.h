#pragma once

#include <array>
#include <optional>

#include "Protocol/WireEnum.h"
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>

namespace mirel {

// The user's approval mode; also the value of "mirel.general.approvalPolicy".
enum class ApprovalPolicyMode { confirmDestructive, alwaysAsk, workspaceAuto };

template <> struct EnumTexts<ApprovalPolicyMode> {
    static constexpr std::string_view name = "approval mode";
    static constexpr std::array<EnumText<ApprovalPolicyMode>, 3> cases{{
        {ApprovalPolicyMode::confirmDestructive, "confirm_destructive"},
        {ApprovalPolicyMode::alwaysAsk, "always_ask"},
        {ApprovalPolicyMode::workspaceAuto, "workspace_auto"},
    }};
};

namespace ApprovalPolicyModes {
// How the session reads the user default: absent or unknown text is
// `confirmDestructive`.
ApprovalPolicyMode fromDefaultsValue(const std::optional<QString>& text);
} // namespace ApprovalPolicyModes

// Whether a tool request can be answered without asking the user.
namespace ApprovalDecisionPolicy {
// Tools that never need asking in `confirmDestructive` mode.
const QSet<QString>& readOnlyTools();

bool shouldAutoApprove(ApprovalPolicyMode mode, const QString& toolName, const QString& workspaceRoot,
                       bool isAlwaysAllowed);
} // namespace ApprovalDecisionPolicy

} // namespace mirel
