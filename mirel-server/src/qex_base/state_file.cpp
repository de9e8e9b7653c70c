#include "qex_base/state_file.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "system/fs_atomic.h"
#include "system/set_aside.h"
#include "text/text_util.h"

namespace mirel_server::qex_base {

namespace {

// Renames a file that cannot be used aside, so that the next write cannot
// destroy it; `reason` goes into the WARN line.
StateFileRead set_aside(const std::filesystem::path& path, const std::string& reason, logutil::LogSink& log,
                        std::string_view module) {
    auto aside = set_file_aside(path);
    if (!aside) {
        log.emit("WARN", module, "state.file_unreadable",
                 "path=" + path.string() + " reason=" + reason + " keptInPlace=" + aside.error().message());
        return {std::nullopt, false};
    }
    log.emit("WARN", module, "state.file_unreadable",
             "path=" + path.string() + " reason=" + reason + " movedTo=" + aside->string());
    return {};
}

// The whole content of the regular file at `path`, read without ever
// blocking (a FIFO put in its place) and never beyond kMaxStateFileBytes (a
// link to /dev/zero). The reason it cannot be read otherwise, and whether
// that reason is the file's own (then it is set aside) or the system's
// (then it stays where it is).
struct ReadOutcome {
    std::optional<std::string> text;
    std::string reason;
    bool set_aside = true;
};

ReadOutcome read_regular_file(const std::filesystem::path& path, size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return {std::nullopt, "a link to nothing"};
        if (err == ELOOP)
            return {std::nullopt, "a loop of links"};
        if (err == ENXIO || err == ENODEV || err == EISDIR)
            return {std::nullopt, "not a regular file"};
        return {std::nullopt, "cannot be read", false};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {std::nullopt, "cannot be read", false};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, "not a regular file"};
    }
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return {std::nullopt, too_large};
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            // It may have grown since: read on, within the bound.
            if (text.size() > max_bytes)
                break;
            text.resize(std::min<size_t>(text.size() * 2 + 4096, max_bytes + 1));
        }
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {std::nullopt, "cannot be read", false};
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > max_bytes)
        return {std::nullopt, too_large};
    text.resize(got);
    return {std::move(text), {}};
}

} // namespace

StateFileRead read_state_file(const std::filesystem::path& path, const StateCheck& check,
                              logutil::LogSink& log, std::string_view module, size_t max_bytes) {
    std::error_code ec;
    // A write cut short by the end of an earlier engine leaves its temporary
    // file behind; the file itself is whole either way.
    const std::string leftover = "." + path.filename().string() + ".";
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(leftover) && name.ends_with(".tmp")) {
            std::filesystem::remove(e.path(), ec);
        }
    }
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
        return {};
    }
    ReadOutcome read = read_regular_file(path, max_bytes);
    if (!read.text) {
        if (!read.set_aside) {
            // Nothing is known about its content: leave it where it is and
            // keep the store from writing over it.
            log.emit("WARN", module, "state.file_unreadable",
                     "path=" + path.string() + " reason=" + read.reason);
            return {std::nullopt, false};
        }
        return set_aside(path, read.reason, log, module);
    }
    const std::string& text = *read.text;
    std::string reason;
    if (!text::is_valid_utf8(text)) {
        reason = "not UTF-8";
    } else {
        json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            reason = "not JSON";
        } else if (auto fits = check(value); !fits) {
            reason = fits.error();
        } else {
            return {std::move(value), true};
        }
    }
    return set_aside(path, reason, log, module);
}

std::expected<json_read::Reader, std::string> schema_1_reader(const json& value) {
    auto r = json_read::Reader::of(value);
    if (!r) {
        return std::unexpected(r.error());
    }
    auto version = r->required_i64("schemaVersion");
    if (!version) {
        return std::unexpected(version.error());
    }
    if (*version != 1) {
        return std::unexpected("schemaVersion: " + std::to_string(*version) + " is not 1");
    }
    return r;
}

std::expected<void, std::string> write_state_file(const std::filesystem::path& path, const json& value) {
    if (path.has_parent_path()) {
        if (auto made = ensure_dir(path.parent_path(), 0700); !made) {
            return std::unexpected(made.error());
        }
    }
    std::string bytes = value.dump(-1, ' ', false, json::error_handler_t::replace);
    bytes.push_back('\n');
    return write_file_atomically(path, bytes, 0600);
}

int64_t now_epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string random_id(std::string_view prefix, size_t hex_digits) {
    static const char* hex = "0123456789abcdef";
    std::string bytes((hex_digits + 1) / 2, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got < bytes.size()) {
        // No kernel source: a seeded generator still keeps ids apart.
        static thread_local std::mt19937_64 rng{std::random_device{}()};
        for (auto& b : bytes) {
            b = static_cast<char>(rng() & 0xff);
        }
    }
    std::string out(prefix);
    for (size_t i = 0; i < hex_digits; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i / 2]);
        out += hex[i % 2 == 0 ? b >> 4 : b & 0xf];
    }
    return out;
}

} // namespace mirel_server::qex_base
