#pragma once

// Who decides whether a tool call may run: the approver interface, the fixed
// approver start-up gives the turn engine, and the remembering approver each
// connection uses ("always" answers kept per workspace and tool for the life
// of the process, in one set shared by all connections).

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace mirel_server::tools::approval {

// Aborted: the turn was aborted before anybody answered its question (while
// the question could not yet be put to the user, or while it waited).
enum class Decision { Once, Always, Deny, Cancelled, Aborted };

class Approver {
public:
    virtual ~Approver() = default;
    // May block while the user decides.
    virtual Decision request(const std::string& tool, const std::string& preview,
                             const std::string& workspace_root) = 0;
    // The same for the turn `turn_id`, whose abort flag is `aborted`: an
    // approver that asks a client names the turn in its question, and one
    // that can be held up (before its question reaches the user, or waiting
    // for the answer) gives up then with Aborted. The others just ask.
    virtual Decision request_for_turn(const std::string& turn_id, const std::string& tool,
                                      const std::string& preview, const std::string& workspace_root,
                                      const std::atomic<bool>& aborted) {
        (void)turn_id;
        (void)aborted;
        return request(tool, preview, workspace_root);
    }
    // True when the call may run without asking.
    virtual bool is_granted(const std::string& tool, const std::string& workspace_root) = 0;
};

// Answers every request with one fixed decision; remembers nothing.
class StaticApprover final : public Approver {
public:
    explicit StaticApprover(Decision decision) : decision_(decision) {}
    Decision request(const std::string&, const std::string&, const std::string&) override {
        return decision_;
    }
    bool is_granted(const std::string&, const std::string&) override { return false; }

private:
    Decision decision_;
};

// The remembered "always" grants of the process: (workspace key, tool) pairs.
class GrantSet {
public:
    bool contains(const std::string& key, const std::string& tool) const;
    void insert(const std::string& key, const std::string& tool);

private:
    mutable std::mutex mu_;
    std::set<std::pair<std::string, std::string>> grants_;
};

// The canonical root when it exists, else its lexically normalised form;
// invalid UTF-8 replaced by U+FFFD.
std::string workspace_key(const std::string& workspace_root);

bool is_key_granted(const GrantSet& grants, const std::string& tool, const std::string& workspace_root);

// What a turn asks beside the tool: its id and its abort flag.
struct TurnAsking {
    const std::string& turn_id;
    const std::atomic<bool>& aborted;
};

Decision remember_and_ask(Approver& inner, GrantSet& grants, const std::string& tool,
                          const std::string& preview, const std::string& workspace_root,
                          const TurnAsking* turn = nullptr);

class SharedRememberingApprover final : public Approver {
public:
    SharedRememberingApprover(std::shared_ptr<Approver> inner, std::shared_ptr<GrantSet> grants)
        : inner_(std::move(inner)), grants_(std::move(grants)) {}
    Decision request(const std::string& tool, const std::string& preview,
                     const std::string& workspace_root) override {
        return remember_and_ask(*inner_, *grants_, tool, preview, workspace_root);
    }
    Decision request_for_turn(const std::string& turn_id, const std::string& tool, const std::string& preview,
                              const std::string& workspace_root, const std::atomic<bool>& aborted) override {
        const TurnAsking turn{turn_id, aborted};
        return remember_and_ask(*inner_, *grants_, tool, preview, workspace_root, &turn);
    }
    bool is_granted(const std::string& tool, const std::string& workspace_root) override {
        return is_key_granted(*grants_, tool, workspace_root);
    }

private:
    std::shared_ptr<Approver> inner_;
    std::shared_ptr<GrantSet> grants_;
};

// Tools that ask before they run.
inline bool needs_approval(std::string_view tool) {
    return tool == "write_file" || tool == "bash";
}

} // namespace mirel_server::tools::approval
