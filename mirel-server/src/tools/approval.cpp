#include "tools/approval.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "text/text_util.h"
#include "tools/confinement.h"

namespace mirel_server::tools::approval {

bool GrantSet::contains(const std::string& key, const std::string& tool) const {
    std::lock_guard lk(mu_);
    return grants_.count({key, tool}) > 0;
}

void GrantSet::insert(const std::string& key, const std::string& tool) {
    std::lock_guard lk(mu_);
    grants_.insert({key, tool});
}

std::string workspace_key(const std::string& workspace_root) {
    struct stat st;
    if (::stat(workspace_root.c_str(), &st) == 0) {
        char buf[PATH_MAX + 1];
        if (::realpath(workspace_root.c_str(), buf))
            return text::lossy_utf8(buf);
    }
    return text::lossy_utf8(sandbox::lexical_normalize(workspace_root).string());
}

bool is_key_granted(const GrantSet& grants, const std::string& tool, const std::string& workspace_root) {
    return grants.contains(workspace_key(workspace_root), tool);
}

Decision remember_and_ask(Approver& inner, GrantSet& grants, const std::string& tool,
                          const std::string& preview, const std::string& workspace_root,
                          const TurnAsking* turn) {
    std::string key = workspace_key(workspace_root);
    if (grants.contains(key, tool))
        return Decision::Always;
    Decision d = turn ? inner.request_for_turn(turn->turn_id, tool, preview, workspace_root, turn->aborted)
                      : inner.request(tool, preview, workspace_root);
    if (d == Decision::Always)
        grants.insert(key, tool);
    return d;
}

} // namespace mirel_server::tools::approval
