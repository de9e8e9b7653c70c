#include "logutil.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace mirel_server::logutil {

void append_json_escaped(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

std::string format_log_line(std::string_view level, std::string_view module, std::string_view event,
                            std::string_view extra) {
    std::string line;
    line.reserve(48 + level.size() + module.size() + event.size() + extra.size());
    line += R"({"level":")";
    append_json_escaped(line, level);
    line += R"(","module":")";
    append_json_escaped(line, module);
    line += R"(","event":")";
    append_json_escaped(line, event);
    line += R"(","extra":")";
    append_json_escaped(line, extra);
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
