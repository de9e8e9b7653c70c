#pragma once

// The engine asking its client: "approval/request" sent over the connection
// that started the turn, answered through the connection's pending table.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "rpc/connection.h"
#include "rpc/services.h"
#include "tools/approval.h"

namespace mirel_server::rpc {

inline constexpr std::chrono::milliseconds kApprovalTimeout{120000};

// One per connection, shared by every turn started from it. It holds the
// connection weakly: turn records keep their approver for good, and must not
// keep a closed connection's descriptor open; once the connection is gone a
// request is refused at once.
class ConnectionApprover final : public tools::approval::Approver {
public:
    ConnectionApprover(const std::shared_ptr<Connection>& connection,
                       std::chrono::milliseconds timeout = kApprovalTimeout)
        : connection_(connection), timeout_(timeout) {}

    tools::approval::Decision request(const std::string& tool, const std::string& preview,
                                      const std::string& workspace_root) override;
    // The time-out counts from the start, the wait to write the request
    // included (a client that stopped reading can hold the writer). The
    // turn's abort ends the wait with Aborted, both while the request cannot
    // be written yet and while it waits for its answer (an answer that comes
    // after that is dropped).
    tools::approval::Decision request_for_turn(const std::string& turn_id, const std::string& tool,
                                               const std::string& preview, const std::string& workspace_root,
                                               const std::atomic<bool>& aborted) override;
    bool is_granted(const std::string&, const std::string&) override { return false; }

private:
    std::weak_ptr<Connection> connection_;
    std::chrono::milliseconds timeout_;
    std::atomic<uint64_t> next_id_{0};
};

// The decision in an answer value: its "decision" member, else that of its
// "result" member; "once", "always" and "cancelled" exactly, all else Deny.
tools::approval::Decision decision_from_answer(const nlohmann::json& value);

// The connection's remembering approver: its own ConnectionApprover behind
// the process-wide grant set.
std::shared_ptr<tools::approval::Approver>
make_connection_approver(const std::shared_ptr<Connection>& connection, const Services& services);

} // namespace mirel_server::rpc
