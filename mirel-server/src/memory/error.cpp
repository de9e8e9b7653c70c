#include "memory/error.h"

namespace mirel_server::memory {

const char* MemoryError::code() const {
    switch (kind_) {
    case Kind::InvalidParams:
        return "INVALID_PARAMS";
    case Kind::RevConflict:
        return "CONFLICT_REV";
    case Kind::PermissionDenied:
        return "PERMISSION_DENIED";
    case Kind::NotFound:
        return "SESSION_NOT_FOUND";
    case Kind::Io:
        return "RUNTIME_CRASHED";
    }
    return "RUNTIME_CRASHED";
}

std::string MemoryError::display() const {
    switch (kind_) {
    case Kind::InvalidParams:
        return "invalid params: " + message_;
    case Kind::RevConflict:
        return "rev conflict expected=" + std::to_string(expected_) + " current=" + std::to_string(current_);
    case Kind::PermissionDenied:
        return "permission denied";
    case Kind::NotFound:
        return "not found: " + message_;
    case Kind::Io:
        return "io: " + message_;
    }
    return "io: " + message_;
}

} // namespace mirel_server::memory
