#pragma once

// Small helpers shared by the store tests of this folder.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <QString>

#include "Logging/InMemoryLogSink.h"

namespace mirel::storetest {

inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

inline mode_t modeOf(const QString& path) {
    return modeOf(path.toStdString());
}

inline bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

// Sets the umask for a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

inline std::vector<LogEvent> eventsNamed(const InMemoryLogSink& sink, const QString& event) {
    std::vector<LogEvent> out;
    for (const auto& e : sink.events()) {
        if (e.event == event) {
            out.push_back(e);
        }
    }
    return out;
}

} // namespace mirel::storetest
