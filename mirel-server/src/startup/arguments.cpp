#include "startup/arguments.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace mirel_server {

namespace {

constexpr size_t kMinTokenDigits = 32;
constexpr size_t kMaxTokenDigits = 128;

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A whole positive decimal number that fits `max`.
std::optional<long> whole_number(const char* text, long max) {
    if (!text || !*text)
        return std::nullopt;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        if (value > (max - (*p - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    return value;
}

} // namespace

std::expected<std::string, std::string> read_launch_token(int fd) {
    std::string text;
    char buf[256];
    // Room for all it may take, so that no grown copy is left behind in freed memory.
    text.reserve(kMaxTokenDigits + sizeof buf);
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(std::string("launch token: cannot read its descriptor: ") +
                                   std::strerror(err));
        }
        if (n == 0)
            break;
        std::string_view piece(buf, static_cast<size_t>(n));
        if (auto nl = piece.find('\n'); nl != std::string_view::npos) {
            text.append(piece.substr(0, nl));
            break;
        }
        text.append(piece);
        if (text.size() > kMaxTokenDigits)
            break;
    }
    ::close(fd);
    // The token is kept in one place only, the string returned.
    ::explicit_bzero(buf, sizeof buf);
    bool well_formed = text.size() >= kMinTokenDigits && text.size() <= kMaxTokenDigits;
    for (char c : text)
        well_formed = well_formed && is_hex(c);
    if (!well_formed) {
        ::explicit_bzero(text.data(), text.size());
        return std::unexpected(std::string("launch token: expected 32 to 128 hex digits"));
    }
    return text;
}

std::expected<void, std::string> apply_arguments(int argc, char** argv, ServerConfig& config) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == kQexBaseArgument) {
            config.qex_base = true;
        } else if (arg == kLaunchTokenFdArgument) {
            auto fd = i + 1 < argc ? whole_number(argv[i + 1], 1 << 20) : std::nullopt;
            if (!fd || *fd < 3)
                return std::unexpected(std::string(kLaunchTokenFdArgument) +
                                       ": expected a descriptor number");
            ++i;
            auto token = read_launch_token(static_cast<int>(*fd));
            if (!token)
                return std::unexpected(token.error());
            config.launch_token = std::move(*token);
        } else if (arg == kParentPidArgument) {
            auto pid = i + 1 < argc ? whole_number(argv[i + 1], 1L << 30) : std::nullopt;
            if (!pid || *pid < 1)
                return std::unexpected(std::string(kParentPidArgument) + ": expected a process id");
            ++i;
            config.parent_pid = *pid;
        }
    }
    return {};
}

} // namespace mirel_server
