#include "qex_base/agent_context.h"

#include <algorithm>

#include "text/text_util.h"

namespace mirel_server::qex_base {

void SessionHistories::append(const std::string& session_id, const std::string& user_text,
                              const std::string& reply) {
    Exchange e{user_text, reply, text::scalar_count(user_text) + text::scalar_count(reply)};
    std::lock_guard lock(mu_);
    Session& s = sessions_[session_id];
    s.used = ++clock_;
    s.chars += e.chars;
    s.exchanges.push_back(std::move(e));
    // Nothing older than what the largest budget can send is kept.
    while (s.exchanges.size() > 1 && s.chars - s.exchanges.front().chars >= kHistoryBudgetChars) {
        s.chars -= s.exchanges.front().chars;
        s.exchanges.pop_front();
    }
    if (sessions_.size() > kHistorySessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        sessions_.erase(oldest);
    }
}

std::vector<HistoryMessage> SessionHistories::recent(const std::string& session_id,
                                                     size_t budget_chars) const {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) {
        return {};
    }
    it->second.used = ++clock_;
    const auto& exchanges = it->second.exchanges;
    size_t first = exchanges.size();
    size_t used = 0;
    while (first > 0 && used + exchanges[first - 1].chars <= budget_chars) {
        used += exchanges[first - 1].chars;
        --first;
    }
    std::vector<HistoryMessage> out;
    for (size_t i = first; i < exchanges.size(); ++i) {
        out.push_back({"user", exchanges[i].user});
        out.push_back({"assistant", exchanges[i].reply});
    }
    return out;
}

} // namespace mirel_server::qex_base
