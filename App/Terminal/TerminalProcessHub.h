#pragma once

namespace mirel::app {

// Owner of the terminal sessions' shells and their views, one per session
// id. The session's terminal area builds it first and never replaces it. It
// holds no shell yet: the session starts none.
class TerminalProcessHub final {
public:
    TerminalProcessHub() = default;
    TerminalProcessHub(const TerminalProcessHub&) = delete;
    TerminalProcessHub& operator=(const TerminalProcessHub&) = delete;
};

} // namespace mirel::app
