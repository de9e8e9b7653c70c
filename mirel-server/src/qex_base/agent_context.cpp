#include "qex_base/agent_context.h"

#include <algorithm>
#include <iterator>

#include "text/text_util.h"

namespace mirel_server::qex_base {

void SessionHistories::append(const std::string& session_id, const std::string& user_text,
                              const std::string& reply) {
    append(session_id, begin_exchange(), user_text, reply);
}

unsigned long long SessionHistories::begin_exchange() {
    std::lock_guard lock(mu_);
    return ++places_;
}

void SessionHistories::append(const std::string& session_id, unsigned long long place,
                              const std::string& user_text, const std::string& reply) {
    Exchange e{user_text, reply, text::scalar_count(user_text) + text::scalar_count(reply), place};
    // An exchange larger than any budget is never sent, and no older one
    // after it: it keeps its place (and its count) but not its texts.
    if (e.chars > kHistoryBudgetChars) {
        e.user = std::string();
        e.reply = std::string();
    }
    std::lock_guard lock(mu_);
    Session& s = sessions_[session_id];
    s.used = ++clock_;
    s.chars += e.chars;
    auto at = s.exchanges.end();
    while (at != s.exchanges.begin() && std::prev(at)->place > place) {
        --at;
    }
    s.exchanges.insert(at, std::move(e));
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

size_t SessionHistories::text_bytes() const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& [id, s] : sessions_) {
        for (const auto& e : s.exchanges)
            n += e.user.size() + e.reply.size();
    }
    return n;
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
