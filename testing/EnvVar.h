#pragma once

#include <optional>
#include <string>

namespace mirel::testing {

// Sets (or, with a null value, unsets) one environment variable for the
// lifetime of the object and puts back what was there before.
class EnvVar {
public:
    EnvVar(const char* name, const char* value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace mirel::testing
