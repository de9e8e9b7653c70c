#pragma once

// The one error of the memory store: five kinds, each with a wire code and a
// display text. Returned through std::expected, never thrown.

#include <cstdint>
#include <string>

#include "text/error_code.h"

namespace mirel_server::memory {

class MemoryError {
public:
    enum class Kind { InvalidParams, RevConflict, PermissionDenied, NotFound, Io };

    static MemoryError invalid_params(std::string message) {
        return MemoryError(Kind::InvalidParams, std::move(message));
    }
    static MemoryError rev_conflict(uint64_t expected, uint64_t current) {
        MemoryError e(Kind::RevConflict, {});
        e.expected_ = expected;
        e.current_ = current;
        return e;
    }
    static MemoryError permission_denied() { return MemoryError(Kind::PermissionDenied, {}); }
    static MemoryError not_found(std::string message) {
        return MemoryError(Kind::NotFound, std::move(message));
    }
    // A failure of the file system, the database or a lock, with its text.
    static MemoryError io(std::string message) { return MemoryError(Kind::Io, std::move(message)); }

    Kind kind() const { return kind_; }
    // The payload text of InvalidParams, NotFound and Io; empty otherwise.
    const std::string& message() const { return message_; }
    // The revisions of a RevConflict (0 for the other kinds).
    uint64_t expected() const { return expected_; }
    uint64_t current() const { return current_; }

    // InvalidParams, ConflictRev, PermissionDenied, SessionNotFound
    // (NotFound) or RuntimeCrashed (Io).
    ErrorCode error_code() const;
    // The wire text of error_code().
    const char* code() const { return code_text(error_code()); }
    // "invalid params: …", "rev conflict expected=… current=…",
    // "permission denied", "not found: …" or "io: …".
    std::string display() const;
    // Only a revision conflict is worth retrying.
    bool retryable() const { return kind_ == Kind::RevConflict; }

    bool operator==(const MemoryError&) const = default;

private:
    MemoryError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
    uint64_t expected_ = 0;
    uint64_t current_ = 0;
};

} // namespace mirel_server::memory
