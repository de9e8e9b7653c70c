#pragma once

#include <stdexcept>

namespace mirel {

// A record that breaks the strict reading rules; callers map it to their own
// error (INVALID_PROTOCOL_FRAME on the wire, a logged default for files).
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace mirel
