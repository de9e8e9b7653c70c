#pragma once

namespace mirel::app {

// Owner of the terminal sessions' shells and their views, one per session
// id. The session builds it first and never replaces it. The shells, views
// and their focus arrive with the terminal panel; until then the hub holds
// nothing and the session starts no shell.
class TerminalProcessHub final {
public:
    TerminalProcessHub() = default;
    TerminalProcessHub(const TerminalProcessHub&) = delete;
    TerminalProcessHub& operator=(const TerminalProcessHub&) = delete;
};

} // namespace mirel::app
