#include "tools/confinement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "text/text_util.h"
#include "tools/fd.h"

namespace mirel_server::tools::sandbox {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxReadBytes = 64u * 1024 * 1024;
constexpr int kMaxLinkHops = 8;

std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p)
        out.push_back(c.string());
    return out;
}

bool within(const fs::path& candidate, const fs::path& root) {
    auto c = components(candidate);
    auto r = components(root);
    if (c.size() < r.size())
        return false;
    for (size_t i = 0; i < r.size(); ++i) {
        if (c[i] != r[i])
            return false;
    }
    return true;
}

// Where an open descriptor really is.
std::optional<fs::path> fd_path(int fd) {
    char buf[PATH_MAX + 1];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    if (n <= 0)
        return std::nullopt;
    return fs::path(std::string(buf, static_cast<size_t>(n)));
}

struct RootInfo {
    fs::path canon; // canonical when it exists, else lexically normalised
    bool exists = false;
};

std::expected<RootInfo, ToolError> root_info(const fs::path& root) {
    if (text::holds_nul(root.native()))
        return std::unexpected(ToolError::InvalidParams);
    RootInfo info;
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) {
        info.canon = lexical_normalize(root);
    } else {
        auto real = real_path(root);
        if (!real)
            return std::unexpected(ToolError::Io);
        info.canon = *real;
        info.exists = true;
    }
    // A root of "/" (or nothing at all) would open the whole machine.
    auto comps = components(info.canon);
    if (comps.empty() || (comps.size() == 1 && comps[0] == "/"))
        return std::unexpected(ToolError::SandboxDenied);
    return info;
}

struct Resolved {
    RootInfo root;
    fs::path candidate;
    std::vector<std::string> rel; // components of the candidate below the root
};

enum class Walk { Check, Read, Create };

struct Opened {
    Fd dir;
    std::string final; // empty when the path names the root itself
};

// Opens a folder that a link pointed at, provided it really lies in the root.
std::expected<Fd, ToolError> open_real_dir(const fs::path& real, const fs::path& root) {
    if (!within(real, root))
        return std::unexpected(ToolError::SandboxDenied);
    Fd fd(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok())
        return std::unexpected(ToolError::Io);
    auto where = fd_path(fd.get());
    if (!where || !within(*where, root))
        return std::unexpected(ToolError::SandboxDenied);
    return fd;
}

// Where a link in `dir` named `name` really leads, when that lies inside the
// root; SandboxDenied when it leads out.
std::expected<fs::path, ToolError> link_target_inside(int dir, const std::string& name,
                                                      const fs::path& root) {
    auto here = fd_path(dir);
    if (!here)
        return std::unexpected(ToolError::Io);
    fs::path link = *here / name;
    // Follow the chain by hand: weakly_canonical leaves a dangling link as it is.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char buf[PATH_MAX + 1];
        ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
        if (n < 0)
            return std::unexpected(ToolError::Io);
        fs::path target(std::string(buf, static_cast<size_t>(n)));
        if (target.is_relative())
            target = link.parent_path() / target;
        std::error_code ec;
        fs::path real = fs::weakly_canonical(target, ec);
        if (ec)
            return std::unexpected(ToolError::Io);
        if (!fs::is_symlink(fs::symlink_status(real, ec))) {
            if (!within(real, root))
                return std::unexpected(ToolError::SandboxDenied);
            return real;
        }
        link = real;
    }
    return std::unexpected(ToolError::Io);
}

// Walks from the canonical root to the parent of the last component, one
// folder at a time, never following a link whose real target lies outside.
// Check mode stops quietly at the first folder that does not exist.
std::expected<std::optional<Opened>, ToolError> walk(const fs::path& root,
                                                     const std::vector<std::string>& rel, Walk mode) {
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return std::unexpected(ToolError::Io);
    // Whatever a component turned out to name, the folder opened for it must
    // lie in the root; the lexical check alone cannot promise that.
    auto confirm_inside = [&](const Fd& opened) -> std::expected<void, ToolError> {
        auto where = fd_path(opened.get());
        if (!where)
            return std::unexpected(ToolError::Io);
        if (!within(*where, root))
            return std::unexpected(ToolError::SandboxDenied);
        return {};
    };
    if (auto inside = confirm_inside(dir); !inside)
        return std::unexpected(inside.error());
    if (rel.empty())
        return std::optional<Opened>(Opened{std::move(dir), ""});
    for (size_t i = 0; i + 1 < rel.size(); ++i) {
        const std::string& comp = rel[i];
        Fd next(::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok() && errno == ENOENT && mode == Walk::Create) {
            if (::mkdirat(dir.get(), comp.c_str(), 0777) != 0 && errno != EEXIST) {
                return std::unexpected(ToolError::Io);
            }
            next = Fd(::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.ok()) {
            int e = errno;
            if (e == ENOENT && mode != Walk::Create) {
                if (mode == Walk::Check)
                    return std::optional<Opened>{};
                return std::unexpected(ToolError::Io);
            }
            struct stat st;
            if (::fstatat(dir.get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                return std::unexpected(ToolError::Io);
            }
            auto here = fd_path(dir.get());
            if (!here)
                return std::unexpected(ToolError::Io);
            auto real = real_path(*here / comp);
            if (!real) {
                // A dangling link: refused when it points out, else nothing to open.
                auto target = link_target_inside(dir.get(), comp, root);
                if (!target)
                    return std::unexpected(target.error());
                if (mode == Walk::Check)
                    return std::optional<Opened>{};
                return std::unexpected(ToolError::Io);
            }
            auto opened = open_real_dir(*real, root);
            if (!opened)
                return std::unexpected(opened.error());
            next = std::move(*opened);
        }
        if (auto inside = confirm_inside(next); !inside)
            return std::unexpected(inside.error());
        dir = std::move(next);
    }
    return std::optional<Opened>(Opened{std::move(dir), rel.back()});
}

bool is_link_at(int dir, const std::string& name) {
    struct stat st;
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::expected<Resolved, ToolError> resolve(const fs::path& root, std::string_view path) {
    if (text::is_blank(path) || text::holds_nul(path))
        return std::unexpected(ToolError::InvalidParams);
    auto info = root_info(root);
    if (!info)
        return std::unexpected(info.error());
    fs::path p{std::string(path)};
    fs::path candidate = lexical_normalize(p.is_absolute() ? p : info->canon / p);
    if (!within(candidate, info->canon))
        return std::unexpected(ToolError::SandboxDenied);
    Resolved r{*info, candidate, {}};
    auto c = components(candidate);
    r.rel.assign(c.begin() + static_cast<long>(components(info->canon).size()), c.end());
    if (info->exists) {
        auto w = walk(info->canon, r.rel, Walk::Check);
        if (!w) {
            if (w.error() == ToolError::SandboxDenied)
                return std::unexpected(ToolError::SandboxDenied);
            // Other trouble on the way shows up when the file is used.
        } else if (*w && !(*w)->final.empty() && is_link_at((*w)->dir.get(), (*w)->final)) {
            auto t = link_target_inside((*w)->dir.get(), (*w)->final, info->canon);
            if (!t && t.error() == ToolError::SandboxDenied)
                return std::unexpected(ToolError::SandboxDenied);
        }
    }
    return r;
}

std::vector<std::string> rel_of(const fs::path& inside, const fs::path& root) {
    auto c = components(inside);
    return {c.begin() + static_cast<long>(components(root).size()), c.end()};
}

std::expected<Fd, ToolError> open_for_read(const fs::path& root, std::vector<std::string> rel) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        auto w = walk(root, rel, Walk::Read);
        if (!w)
            return std::unexpected(w.error());
        Opened& o = **w;
        if (o.final.empty())
            return std::move(o.dir); // the root itself; reading fails later
        // O_NONBLOCK keeps a FIFO from hanging the open; the type is checked next.
        Fd fd(::openat(o.dir.get(), o.final.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.ok())
            return fd;
        if (errno != ELOOP)
            return std::unexpected(ToolError::Io);
        auto t = link_target_inside(o.dir.get(), o.final, root);
        if (!t)
            return std::unexpected(t.error());
        rel = rel_of(*t, root);
    }
    return std::unexpected(ToolError::Io);
}

std::expected<void, ToolError> write_at(const fs::path& root, std::vector<std::string> rel,
                                        std::string_view content) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        auto w = walk(root, rel, Walk::Create);
        if (!w)
            return std::unexpected(w.error());
        Opened& o = **w;
        if (o.final.empty())
            return std::unexpected(ToolError::Io);
        if (is_link_at(o.dir.get(), o.final)) {
            auto t = link_target_inside(o.dir.get(), o.final, root);
            if (!t)
                return std::unexpected(t.error());
            rel = rel_of(*t, root);
            continue;
        }
        mode_t keep_mode = 0;
        bool existing = false;
        struct stat st;
        if (::fstatat(o.dir.get(), o.final.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(st.st_mode))
                return std::unexpected(ToolError::Io);
            keep_mode = st.st_mode & 07777;
            existing = true;
        }
        static thread_local std::mt19937_64 rng{std::random_device{}()};
        char tmp[40];
        std::snprintf(tmp, sizeof tmp, ".mirel-%016llx.tmp", static_cast<unsigned long long>(rng()));
        Fd fd(::openat(o.dir.get(), tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.ok())
            return std::unexpected(ToolError::Io);
        auto fail = [&] {
            ::unlinkat(o.dir.get(), tmp, 0);
            return std::unexpected(ToolError::Io);
        };
        if (existing && ::fchmod(fd.get(), keep_mode) != 0)
            return fail();
        std::string_view rest = content;
        while (!rest.empty()) {
            ssize_t n = ::write(fd.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail();
            rest.remove_prefix(static_cast<size_t>(n));
        }
        if (::fsync(fd.get()) != 0)
            return fail();
        fd.reset();
        if (::renameat(o.dir.get(), tmp, o.dir.get(), o.final.c_str()) != 0)
            return fail();
        return {};
    }
    return std::unexpected(ToolError::Io);
}

} // namespace

std::optional<fs::path> real_path(const fs::path& p) {
    char buf[PATH_MAX + 1];
    if (!::realpath(p.c_str(), buf))
        return std::nullopt;
    return fs::path(buf);
}

std::expected<void, ToolError> check_path_text(const char* tool, std::string_view path,
                                               logutil::LogSink& log) {
    if (!text::holds_nul(path))
        return {};
    log_sandbox(log, tool, false);
    return std::unexpected(ToolError::InvalidParams);
}

void log_sandbox(logutil::LogSink& log, const char* tool, bool ok) {
    std::string extra = std::string("tool=") + tool + (ok ? " sandbox=ok" : " sandbox=denied");
    log.emit(ok ? "INFO" : "WARN", "tool", "tool.invoked", extra);
}

fs::path lexical_normalize(const fs::path& path) {
    fs::path root_part;
    std::vector<fs::path> comps;
    for (const auto& c : path) {
        if (c == "/") {
            root_part = "/";
            continue;
        }
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            if (!comps.empty())
                comps.pop_back();
            continue;
        }
        comps.push_back(c);
    }
    fs::path out = root_part;
    for (const auto& c : comps)
        out /= c;
    return out;
}

std::expected<fs::path, ToolError> resolve_in_sandbox(const fs::path& root, std::string_view path) {
    auto r = resolve(root, path);
    if (!r)
        return std::unexpected(r.error());
    return r->candidate;
}

std::expected<std::string, ToolError> read_file(const fs::path& root, std::string_view path,
                                                logutil::LogSink& log) {
    if (auto fits = check_path_text("read_file", path, log); !fits)
        return std::unexpected(fits.error());
    auto r = resolve(root, path);
    if (!r) {
        if (r.error() == ToolError::SandboxDenied)
            log_sandbox(log, "read_file", false);
        return std::unexpected(r.error());
    }
    log_sandbox(log, "read_file", true);
    if (!r->root.exists)
        return std::unexpected(ToolError::Io);
    auto fd = open_for_read(r->root.canon, r->rel);
    if (!fd) {
        if (fd.error() == ToolError::SandboxDenied)
            log_sandbox(log, "read_file", false);
        return std::unexpected(fd.error());
    }
    struct stat st;
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(ToolError::Io);
    if (static_cast<uint64_t>(st.st_size) > kMaxReadBytes)
        return std::unexpected(ToolError::Io);
    ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd->get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(ToolError::Io);
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > kMaxReadBytes)
            return std::unexpected(ToolError::Io);
    }
    if (!text::is_valid_utf8(data))
        return std::unexpected(ToolError::Io);
    return data;
}

std::expected<void, ToolError> write_file(const fs::path& root, std::string_view path,
                                          std::string_view content, bool approved, logutil::LogSink& log) {
    if (!approved)
        return std::unexpected(ToolError::NotApproved);
    if (auto fits = check_path_text("write_file", path, log); !fits)
        return std::unexpected(fits.error());
    auto r = resolve(root, path);
    if (!r) {
        if (r.error() == ToolError::SandboxDenied)
            log_sandbox(log, "write_file", false);
        return std::unexpected(r.error());
    }
    log_sandbox(log, "write_file", true);
    fs::path canon = r->root.canon;
    if (!r->root.exists) {
        std::error_code ec;
        fs::create_directories(canon, ec);
        if (ec)
            return std::unexpected(ToolError::Io);
        auto real = real_path(canon);
        if (!real)
            return std::unexpected(ToolError::Io);
        canon = *real;
    }
    auto w = write_at(canon, r->rel, content);
    if (!w && w.error() == ToolError::SandboxDenied)
        log_sandbox(log, "write_file", false);
    return w;
}
} // namespace mirel_server::tools::sandbox
