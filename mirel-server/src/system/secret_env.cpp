#include "system/secret_env.h"

#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace mirel_server::secret_env {

namespace {

struct Sealed {
    std::mutex mu;
    std::map<std::string, std::string, std::less<>> values;
};

Sealed& sealed() {
    static Sealed s;
    return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

bool is_secret_name(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    const std::string_view u = upper;
    return ends_with(u, "_API_KEY") || ends_with(u, "_APIKEY") || ends_with(u, "_TOKEN") ||
           u.find("SECRET") != std::string_view::npos || u.find("PASSWORD") != std::string_view::npos;
}

void seal_process_environment() {
    std::vector<std::string> names;
    {
        std::lock_guard lock(sealed().mu);
        for (char** e = environ; e && *e; ++e) {
            char* eq = std::strchr(*e, '=');
            if (!eq)
                continue;
            std::string name(*e, static_cast<size_t>(eq - *e));
            if (!is_secret_name(name))
                continue;
            // The first definition is the one getenv(3) reports.
            sealed().values.emplace(name, std::string(eq + 1));
            // In place: these bytes are what /proc/<pid>/environ shows.
            std::memset(eq + 1, 0, std::strlen(eq + 1));
            names.push_back(std::move(name));
        }
    }
    for (const auto& name : names)
        ::unsetenv(name.c_str());
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<std::string> lookup(std::string_view name) {
    std::lock_guard lock(sealed().mu);
    auto it = sealed().values.find(name);
    if (it == sealed().values.end())
        return std::nullopt;
    return it->second;
}

} // namespace mirel_server::secret_env
