#include "system/set_aside.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace mirel_server {

namespace {

std::string utc_stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

} // namespace

std::expected<std::filesystem::path, std::error_code> set_file_aside(const std::filesystem::path& path) {
    const std::string base = path.filename().string() + ".corrupt-" + utc_stamp();
    std::filesystem::path candidate = path.parent_path() / base;
    std::error_code ec;
    for (int n = 2;
         std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found;
         ++n) {
        candidate = path.parent_path() / (base + "-" + std::to_string(n));
    }
    std::filesystem::rename(path, candidate, ec);
    if (ec) {
        return std::unexpected(ec);
    }
    return candidate;
}

std::optional<std::string> irregular_file_reason(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ELOOP) {
                return "a loop of links";
            }
            if (errno == ENOENT || errno == ENOTDIR) {
                return "a link to nothing";
            }
            return std::nullopt; // the system's own trouble, reported by whoever reads it
        }
    }
    if (S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(st.st_mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return "a device";
    }
    if (S_ISSOCK(st.st_mode)) {
        return "a socket";
    }
    return "not a regular file";
}

} // namespace mirel_server
