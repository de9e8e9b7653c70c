#include "log/logutil.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "system/fs_atomic.h"
#include "text/json_text.h"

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

std::string clip(std::string_view value) {
    if (value.size() <= kMaxLoggedValueBytes) {
        return std::string(value);
    }
    size_t keep = kMaxLoggedValueBytes;
    // Back up over continuation bytes so the cut falls between characters.
    while (keep > 0 && (static_cast<unsigned char>(value[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return std::string(value.substr(0, keep)) + "\u2026[cut " + std::to_string(value.size()) + " bytes]";
}

void append_log(const std::filesystem::path& path, std::string_view level, std::string_view module,
                std::string_view event, std::string_view extra) {
    if (path.has_parent_path()) {
        (void)ensure_dir(path.parent_path(), 0700);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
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
