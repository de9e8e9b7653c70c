#include "rpc/approval_request.h"

namespace mirel_server::rpc {

using tools::approval::Decision;

Decision decision_from_answer(const json& value) {
    const json* decision = nullptr;
    if (value.is_object()) {
        if (auto it = value.find("decision"); it != value.end()) {
            decision = &*it;
        } else if (auto r = value.find("result"); r != value.end() && r->is_object()) {
            if (auto d = r->find("decision"); d != r->end())
                decision = &*d;
        }
    }
    if (!decision || !decision->is_string())
        return Decision::Deny;
    const auto& text = decision->get_ref<const std::string&>();
    if (text == "once")
        return Decision::Once;
    if (text == "always")
        return Decision::Always;
    if (text == "cancelled")
        return Decision::Cancelled;
    return Decision::Deny;
}

Decision ConnectionApprover::request(const std::string& tool, const std::string& preview,
                                     const std::string& workspace_root) {
    static const std::atomic<bool> never{false};
    return request_for_turn({}, tool, preview, workspace_root, never);
}

Decision ConnectionApprover::request_for_turn(const std::string& turn_id, const std::string& tool,
                                              const std::string& preview, const std::string&,
                                              const std::atomic<bool>& aborted) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    const std::string id = "srv_" + std::to_string(next_id_.fetch_add(1) + 1);
    auto conn = connection_.lock();
    if (!conn)
        return Decision::Deny;
    auto slot = conn->pending().expect(id);
    json req = {{"id", id},
                {"jsonrpc", "2.0"},
                {"method", "approval/request"},
                {"params", {{"commandPreview", preview}, {"toolName", tool}}}};
    // The turn that asks, so that a client with several turns running shows
    // the question beside the right reply.
    if (!turn_id.empty())
        req["params"]["turnId"] = turn_id;
    const WriteOutcome written = conn->write_json_within(req, WriteLimits{deadline, &aborted});
    if (written != WriteOutcome::Written) {
        conn->pending().forget(id);
        return written == WriteOutcome::GaveUp && aborted.load() ? Decision::Aborted : Decision::Deny;
    }
    auto answer = slot->wait_for(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        aborted);
    if (!answer) {
        // An answer that still comes is dropped by the routing.
        conn->pending().forget(id);
        return aborted.load() ? Decision::Aborted : Decision::Deny;
    }
    return decision_from_answer(*answer);
}

std::shared_ptr<tools::approval::Approver>
make_connection_approver(const std::shared_ptr<Connection>& connection, const Services& services) {
    auto inner = std::make_shared<ConnectionApprover>(connection, services.approval_timeout);
    auto grants = services.grants ? services.grants : std::make_shared<tools::approval::GrantSet>();
    return std::make_shared<tools::approval::SharedRememberingApprover>(inner, grants);
}

} // namespace mirel_server::rpc
