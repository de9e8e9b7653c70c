#pragma once

// The qex-base engine kind as this executable serves it ("--qex-base"): the
// whole protocol of the plain engine plus the persisted roster and its nine
// changes, sessions bound to bots ("session.updated" to every listening
// connection), turns run as an agent with the turn's own model choice, and
// the runtime settings and plug-in switches.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "http_sse/endpoint.h"
#include "log/logutil.h"
#include "memory/policy.h"
#include "qex_base/agent_context.h"
#include "qex_base/listeners.h"
#include "qex_base/model_choice.h"
#include "qex_base/persisted_roster.h"
#include "qex_base/settings.h"
#include "rpc/kind_extension.h"

namespace mirel_server::qex_base {

inline constexpr const char* kKindName = "qex-base";

class QexBaseKind final : public rpc::KindExtension {
public:
    // Reads the roster and the settings from the engine's home and the
    // configured model endpoint from the environment.
    static std::shared_ptr<QexBaseKind> open(const ServerConfig& config,
                                             std::shared_ptr<logutil::LogSink> log);

    // The memory store's policy: group memory follows the roster's groups.
    std::shared_ptr<const memory::AccessPolicy> memory_policy() const;
    // What the handshake announces.
    static std::vector<std::string> capabilities();

    void connection_opened(const std::shared_ptr<rpc::Connection>& connection) override;
    std::optional<rpc::Routed> serve(const rpc::RouteContext& ctx) override;
    // The answers to roster changes wait until the changes are saved: a
    // connection that sends many changes at once has them saved by one
    // write and answered together, in order.
    bool holds_answers(const rpc::Connection& connection) override;
    std::expected<void, std::string> settle(const std::shared_ptr<rpc::Connection>& connection) override;

    const PersistedRoster& roster() const { return *roster_; }

private:
    QexBaseKind() = default;

    rpc::Routed roster_list(const rpc::RouteContext& ctx);
    rpc::Routed roster_get(const rpc::RouteContext& ctx);
    rpc::Routed roster_change(const rpc::RouteContext& ctx, MutationFn change);
    rpc::Routed turn_send(const rpc::RouteContext& ctx);
    rpc::Routed settings_mutate(const rpc::RouteContext& ctx);
    rpc::Routed plugin_toggle(const rpc::RouteContext& ctx);
    rpc::Routed refuse(const rpc::RouteContext& ctx, const Refusal& refusal);
    // "session.updated" {sessionId} for each session, to every listener.
    void announce_sessions(const std::vector<std::string>& session_ids);

    // An answer to a roster change, held until the change is saved (a
    // ticket of 0 waits for nothing).
    struct HeldAnswer {
        std::string id;
        uint64_t ticket = 0;
        std::string line;
        std::vector<std::string> started_sessions;
    };
    // The most answers a connection's changes hold before they are saved
    // and answered anyway: well within what a listener's queue takes of the
    // "session.updated" lines the new bots among them announce at once.
    static constexpr size_t kMaxHeldAnswers = Outbox::kMaxLines / 2;

    std::shared_ptr<logutil::LogSink> log_;
    std::shared_ptr<PersistedRoster> roster_;
    std::mutex held_mu_;
    std::map<const rpc::Connection*, std::vector<HeldAnswer>> held_;
    std::shared_ptr<RuntimeSettings> settings_;
    std::shared_ptr<SessionHistories> histories_ = std::make_shared<SessionHistories>();
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    std::optional<http_sse::EndpointSettings> default_endpoint_;
    KeyLookup keys_;
};

} // namespace mirel_server::qex_base
