#include "FileReplaceCounter.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

namespace mirel::testing {

FileReplaceCounter::FileReplaceCounter(const std::filesystem::path& path)
    : name_(path.filename().string()), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, path.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw std::runtime_error("cannot watch " + path.parent_path().string());
    }
}

FileReplaceCounter::~FileReplaceCounter() {
    ::close(fd_);
}

int FileReplaceCounter::count() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0 && name_ == event->name) {
                ++count_;
            }
            p += sizeof(inotify_event) + event->len;
        }
    }
    return count_;
}

} // namespace mirel::testing
