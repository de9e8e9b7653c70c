#include "Protocol/MirelErrorCode.h"

namespace mirel {

MirelError::MirelError(MirelErrorCode code) : std::runtime_error(std::string(rawText(code))), code_(code) {}

MirelError::MirelError(MirelErrorCode code, const std::string& detail)
    : std::runtime_error(std::string(rawText(code)) + ": " + detail), code_(code) {}

QString failureCode(const std::exception_ptr& failure, MirelErrorCode fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const MirelError& e) {
        return rawValue(e.code());
    } catch (...) {
        return rawValue(fallback);
    }
}

} // namespace mirel
