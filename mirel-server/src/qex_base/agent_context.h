#pragma once

// The session's earlier exchanges an agent turn sends before the user's
// text.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mirel_server::qex_base {

// Most characters (Unicode scalar values) of earlier messages a turn sends.
inline constexpr size_t kHistoryBudgetChars = 24000;
// Sessions whose exchanges are kept; the one unused longest goes first.
inline constexpr size_t kHistorySessions = 512;

struct HistoryMessage {
    std::string role; // "user" or "assistant"
    std::string content;
};

// The finished exchanges of every chat session, kept for the life of the
// process. Any thread.
class SessionHistories {
public:
    // Records one exchange: the user's text and the reply it got.
    void append(const std::string& session_id, const std::string& user_text, const std::string& reply);
    // The place of an exchange whose turn starts now, for append() below:
    // turns of one session that run at the same time may end in another
    // order than they began.
    unsigned long long begin_exchange();
    // Records one exchange at the place begin_exchange() gave its turn, so
    // that the session's exchanges keep the order their turns began in.
    void append(const std::string& session_id, unsigned long long place, const std::string& user_text,
                const std::string& reply);
    // The newest whole exchanges whose texts fit `budget_chars`, oldest first.
    std::vector<HistoryMessage> recent(const std::string& session_id, size_t budget_chars) const;
    // Bytes of text kept for every session together.
    size_t text_bytes() const;

private:
    struct Exchange {
        std::string user, reply;
        size_t chars = 0;
        unsigned long long place = 0;
    };
    struct Session {
        std::deque<Exchange> exchanges;
        size_t chars = 0;
        unsigned long long used = 0;
    };
    mutable std::mutex mu_;
    mutable unsigned long long clock_ = 0;
    unsigned long long places_ = 0;
    mutable std::map<std::string, Session> sessions_;
};

} // namespace mirel_server::qex_base
