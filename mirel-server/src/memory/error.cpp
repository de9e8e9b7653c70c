#include "memory/error.h"

namespace mirel_server::memory {

ErrorCode MemoryError::error_code() const {
    switch (kind_) {
    case Kind::InvalidParams:
        return ErrorCode::InvalidParams;
    case Kind::RevConflict:
        return ErrorCode::ConflictRev;
    case Kind::PermissionDenied:
        return ErrorCode::PermissionDenied;
    case Kind::NotFound:
        return ErrorCode::SessionNotFound;
    case Kind::Io:
        return ErrorCode::RuntimeCrashed;
    }
    return ErrorCode::RuntimeCrashed;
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
