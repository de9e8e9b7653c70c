#include "logutil.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "json_text.h"

namespace mirel_server::logutil {

std::string format_log_line(std::string_view level, std::string_view module, std::string_view event,
                            std::string_view extra) {
    std::string line;
    line.reserve(48 + level.size() + module.size() + event.size() + extra.size());
    line += R"({"level":")";
    json_text::append_escaped(line, level, true);
    line += R"(","module":")";
    json_text::append_escaped(line, module, true);
    line += R"(","event":")";
    json_text::append_escaped(line, event, true);
    line += R"(","extra":")";
    json_text::append_escaped(line, extra, true);
    line += "\"}\n";
    return line;
}

void append_log(const std::filesystem::path& path, std::string_view level, std::string_view module,
                std::string_view event, std::string_view extra) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    const std::string line = format_log_line(level, module, event, extra);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace mirel_server::logutil
