#include "Protocol/RpcMethods.h"

namespace mirel {

namespace RpcMethods {
std::optional<Entry> find(std::string_view method) {
    for (const auto& e : applicationRequests) {
        if (method == e.method) {
            return e;
        }
    }
    return std::nullopt;
}
} // namespace RpcMethods

namespace RpcIds {
QString persistent(uint64_t n) {
    return QLatin1StringView(persistentPrefix) + QString::number(n);
}
QString snapshot(uint64_t generation) {
    return QLatin1StringView(snapshotPrefix) + QString::number(generation);
}
} // namespace RpcIds

} // namespace mirel
