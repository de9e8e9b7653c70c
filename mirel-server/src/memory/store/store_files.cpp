#include "memory/store/store_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "memory/store/journal.h"
#include "system/fs_atomic.h"
#include "text/text_util.h"

namespace mirel_server::memory::files {

namespace {
// Names the file by its last three parts ("bots/b1/MEMORY.md"), never by
// its whole path: these texts reach clients.
std::string shown(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (!part.empty() && part != "/") {
            parts.push_back(part.string());
        }
    }
    std::string out;
    for (size_t i = parts.size() > 3 ? parts.size() - 3 : 0; i < parts.size(); ++i) {
        out += (out.empty() ? "" : "/") + parts[i];
    }
    return out;
}

MemoryError sys_error(const std::string& what, const std::filesystem::path& path, int e) {
    return MemoryError::io(what + " " + shown(path) + ": " + std::strerror(e));
}

} // namespace

std::expected<ScopePaths, MemoryError> scope_paths(const ScopeKey& key,
                                                   const std::optional<std::string>& topic) {
    const std::string dir = key.dir_rel();
    std::string name = kMainDocument;
    if (topic) {
        auto checked = validate_target_id(*topic);
        if (!checked) {
            return std::unexpected(checked.error());
        }
        name = *checked + ".md";
    }
    return ScopePaths{dir + "/" + name, dir + "/" + kMetaFile};
}

std::expected<std::filesystem::path, MemoryError>
md_path(const std::filesystem::path& root, const ScopeKey& key, const std::optional<std::string>& topic) {
    auto paths = scope_paths(key, topic);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    return root / paths->final_path;
}

std::filesystem::path meta_path(const std::filesystem::path& root, const ScopeKey& key) {
    return root / key.dir_rel() / kMetaFile;
}

namespace {

// Without blocking: a FIFO (or a device) at a store file's name must not
// hold the reader, and only a regular file is read.
int open_for_reading(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Reads the file open on `fd` whole, when it is a regular file, and closes it.
std::expected<std::string, MemoryError> read_open_file(int fd, const std::filesystem::path& path) {
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return std::unexpected(sys_error("cannot stat", path, e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(MemoryError::io("not a regular file: " + shown(path)));
    }
    if (st.st_size > 0) {
        out.reserve(static_cast<size_t>(st.st_size));
    }
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int e = errno;
            ::close(fd);
            return std::unexpected(sys_error("cannot read", path, e));
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

} // namespace

std::expected<std::string, MemoryError> read_whole(const std::filesystem::path& path) {
    int fd = open_for_reading(path);
    if (fd < 0) {
        return std::unexpected(sys_error("cannot open", path, errno));
    }
    return read_open_file(fd, path);
}

std::expected<std::optional<std::string>, MemoryError> read_if_present(const std::filesystem::path& path) {
    int fd = open_for_reading(path);
    if (fd < 0) {
        // A file that is not there (or that the system cannot even look
        // at) reads as missing; one that is there but cannot be opened is
        // an error.
        const int e = errno;
        struct stat st {};
        if (e == ENOENT || e == ENOTDIR || ::stat(path.c_str(), &st) != 0) {
            return std::optional<std::string>{};
        }
        return std::unexpected(sys_error("cannot open", path, e));
    }
    auto text = read_open_file(fd, path);
    if (!text) {
        return std::unexpected(text.error());
    }
    return std::optional<std::string>(std::move(*text));
}

std::expected<ParsedDocument, MemoryError> load_document(const std::filesystem::path& root,
                                                         const ScopeKey& key,
                                                         const std::optional<std::string>& topic) {
    auto path = md_path(root, key, topic);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto text = read_if_present(*path);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        ParsedDocument empty;
        empty.lines.push_back(Line::other("# Memory"));
        return empty;
    }
    return parse_document(**text);
}

std::expected<void, MemoryError> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    if (auto made = ensure_dir(path.parent_path()); !made) {
        return std::unexpected(MemoryError::io(made.error()));
    }
    auto tmp = path;
    tmp += ".tmp";
    if (auto w = write_file_atomically_via(path, tmp, bytes); !w) {
        return std::unexpected(MemoryError::io(w.error()));
    }
    return {};
}

namespace {
std::filesystem::path staged_path(const std::filesystem::path& path) {
    auto tmp = path;
    tmp += ".tmp";
    return tmp;
}
} // namespace

std::expected<void, MemoryError> stage_file(const std::filesystem::path& path, std::string_view bytes,
                                            Sync sync) {
    if (auto made = ensure_dir(path.parent_path()); !made) {
        return std::unexpected(MemoryError::io(made.error()));
    }
    const auto tmp = staged_path(path);
    // Always a new file: whatever had the temporary name goes first.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected(sys_error("cannot create", tmp, errno));
    }
    auto bail = [&](const char* what) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(sys_error(what, tmp, e));
    };
    if (::fchmod(fd, 0600) != 0) {
        return bail("cannot set mode of");
    }
    if (!write_all(fd, bytes)) {
        return bail("cannot write");
    }
    if (sync == Sync::Later) {
        // Its writeback starts now, so that the caller's sync finds it under way.
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    } else if (!sync_fd(fd)) {
        return bail("cannot sync");
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(sys_error("cannot close", tmp, e));
    }
    return {};
}

std::expected<void, MemoryError> publish_file(const std::filesystem::path& path) {
    const auto tmp = staged_path(path);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        return std::unexpected(sys_error("cannot rename", tmp, errno));
    }
    return {};
}

std::expected<void, MemoryError> sync_folder(const std::filesystem::path& dir) {
    if (!sync_dir(dir)) {
        const int e = errno;
        // A file system that cannot sync a folder at all keeps its entries
        // as it can; nothing better is to be had there.
        if (e == EINVAL || e == ENOTSUP) {
            return {};
        }
        return std::unexpected(sys_error("cannot sync", dir, e));
    }
    return {};
}

void drop_staged(const std::filesystem::path& path) {
    ::unlink(staged_path(path).c_str());
}

} // namespace mirel_server::memory::files
