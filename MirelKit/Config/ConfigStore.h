#pragma once

#include <optional>

#include <QByteArray>

namespace mirel {

// A store of raw configuration bytes.
class ConfigStore {
public:
    virtual ~ConfigStore() = default;
    // nullopt when nothing is stored; throws when the store cannot be read.
    virtual std::optional<QByteArray> load() const = 0;
    // Throws when the bytes cannot be stored.
    virtual void save(const QByteArray& bytes) = 0;
};

} // namespace mirel
