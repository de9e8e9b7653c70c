#include "Client/PairingQrModalView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "Seams/AtomicFile.h"
#include "Seams/ChildSpawn.h"
#include "Seams/ExecVectors.h"
#include "Seams/TextRules.h"

namespace mirel {

using View = PairingQrModalView;

namespace {

const QString kPortFile = QStringLiteral(".qex/qex-sorvan-ios/proxy-port");
const QString kPinFile = QStringLiteral(".qex/qex-sorvan-ios/pin");
constexpr std::chrono::seconds kCloudflareTimeout{45};
constexpr std::chrono::seconds kDefaultTimeout{5};
constexpr qsizetype kBodyPrefixCharacters = 80;

std::int64_t saturatingExpiry(std::int64_t nowMs, std::int64_t lifetimeSeconds) {
    std::int64_t lifetimeMs = 0;
    if (__builtin_mul_overflow(lifetimeSeconds, std::int64_t(1000), &lifetimeMs)) {
        return lifetimeSeconds < 0 ? std::numeric_limits<std::int64_t>::min()
                                   : std::numeric_limits<std::int64_t>::max();
    }
    std::int64_t end = 0;
    if (__builtin_add_overflow(nowMs, lifetimeMs, &end)) {
        return lifetimeMs < 0 ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
    }
    return end;
}

// A JSON number with a whole value that fits a signed 64-bit integer.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return std::int64_t(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is out of range; -2^63 is in.
        if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 ||
            d < -9223372036854775808.0) {
            return std::nullopt;
        }
        return std::int64_t(d);
    }
    return std::nullopt;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString stringMember(const nlohmann::json& object, const char* key, bool* found) {
    const auto* m = member(object, key);
    *found = m && m->is_string();
    return *found ? QString::fromStdString(m->get<std::string>()) : QString();
}

// Starts the plug-in in a session of its own, detached from the panel:
// posix_spawn, so the app's large process is never copied, and a waiter
// thread reaps it whenever it ends, so no zombie remains while the plug-in
// outlives the panel (and the app, whose end leaves it to init). Output goes
// to /dev/null: nobody reads it, and a pipe left unread would stall the
// script once full. No other descriptor of the app reaches it.
// Throws std::system_error when the program cannot be started.
void startDetached(const QString& executable, const std::vector<QString>& arguments) {
    const ExecVectors exec(executable, arguments, ExecVectors::currentEnvironment());
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open /dev/null");
    }
    ChildSpawnOptions options;
    options.path = QFile::encodeName(executable);
    options.descriptors = {{0, devNull}, {1, devNull}, {2, devNull}};
    options.group = ChildSpawnOptions::Group::ownSession;
    pid_t pid = -1;
    try {
        pid = spawnChild(exec, options);
    } catch (const std::system_error& e) {
        ::close(devNull);
        throw std::system_error(e.code(), "cannot start " + executable.toStdString());
    }
    ::close(devNull);
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the wait: the plug-in runs on, and is left to be
        // reaped when the app ends (init adopts it then).
    }
}

} // namespace

// ConnectMode

const std::array<View::ConnectMode, 4>& View::ConnectMode::allCases() {
    static const std::array<ConnectMode, 4> cases{lan, tailscale, cloudflare, easytier};
    return cases;
}

QString View::ConnectMode::rawValue() const {
    return mirel::rawValue(case_);
}

QString View::ConnectMode::title() const {
    switch (case_) {
    case lan:
        return QStringLiteral("局域网 (LAN)");
    case tailscale:
        return QStringLiteral("Tailscale");
    case cloudflare:
        return QStringLiteral("Cloudflare");
    case easytier:
        return QStringLiteral("EasyTier");
    }
    return {};
}

std::size_t qHash(View::ConnectMode mode, std::size_t seed) noexcept {
    return ::qHash(int(mode.value()), seed);
}

// Error

View::Error::Error(Domain domain, int code, const QString& description)
    : std::runtime_error(description.toStdString()), domain_(domain), code_(code), description_(description) {
}

int View::Error::codeFor(HttpError::Kind kind) {
    return -1 - int(kind);
}

// Context

View::Context View::Context::current() {
    static const auto systemClock = std::make_shared<SystemSyncClock>();
    return Context{QDir::homePath(), builtInDeveloperScriptPath(), builtInDeveloperSourceRoot(),
                   NodeExecutableResolver::processEnvironment(), systemClock};
}

QString View::builtInDeveloperSourceRoot() {
#ifdef MIREL_PAIRING_DEVELOPER_SCRIPT
    // This file lies at <root>/MirelKit/Client/; a build whose file names are
    // not absolute (a remapped prefix) cannot know the root.
    const std::filesystem::path self(__FILE__);
    if (!self.is_absolute()) {
        return {};
    }
    return QFile::decodeName(self.parent_path().parent_path().parent_path().c_str());
#else
    return {};
#endif
}

QString View::builtInDeveloperScriptPath() {
    const QString root = builtInDeveloperSourceRoot();
    if (root.isEmpty()) {
        return {};
    }
    return root + QStringLiteral("/packages/mirel-runtime/src/pairing/sorvan-http.mjs");
}

bool View::isTrustedDeveloperScript(const QString& script, const QString& root) {
    if (script.isEmpty() || root.isEmpty()) {
        return false;
    }
    const std::filesystem::path scriptPath(QFile::encodeName(script).toStdString());
    const std::filesystem::path rootPath(QFile::encodeName(root).toStdString());
    if (!scriptPath.is_absolute() || !rootPath.is_absolute()) {
        return false;
    }
    // Lexically inside the root, with no "." or ".." that could step out.
    const auto rel = scriptPath.lexically_normal().lexically_relative(rootPath.lexically_normal());
    if (rel.empty() || scriptPath.lexically_normal() != scriptPath) {
        return false;
    }
    for (const auto& part : rel) {
        if (part == ".." || part == ".") {
            return false;
        }
    }
    const uid_t me = ::geteuid();
    const auto trusted = [me](const std::filesystem::path& p, bool folder) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            return false;
        }
        if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
            return false; // a symbolic link is neither
        }
        return st.st_uid == me && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (!trusted(scriptPath, false)) {
        return false;
    }
    auto top = rootPath.lexically_normal();
    if (!top.has_filename()) {
        top = top.parent_path(); // "/src/" names the folder "/src"
    }
    for (auto folder = scriptPath.parent_path();; folder = folder.parent_path()) {
        if (!trusted(folder, true)) {
            return false;
        }
        if (folder == top || folder == folder.parent_path()) {
            break;
        }
    }
    return true;
}

// Files

std::optional<QString> View::readHomeFile(const QString& relativePath, const Context& context) {
    if (context.homeDirectory.isEmpty()) {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileCapped(context.homeDirectory + QLatin1Char('/') + relativePath, maxHomeFileBytes,
                               /*followFinalLink=*/false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!bytes) {
        return std::nullopt;
    }
    auto text = text::decodeUtf8Strict(*bytes);
    if (!text) {
        return std::nullopt;
    }
    return text::trimmedWhitespaceAndNewlines(*text);
}

std::uint16_t View::portFromText(const std::optional<QString>& text) {
    if (!text) {
        return defaultPort;
    }
    const QString t = text::trimmedWhitespaceAndNewlines(*text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i == t.size()) {
        return defaultPort;
    }
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return defaultPort;
        }
        value = value * 10 + (c.unicode() - '0');
        if (value > 65535) {
            return defaultPort; // also keeps a long run of digits from overflowing
        }
    }
    if (negative || value < 1) {
        return defaultPort;
    }
    return std::uint16_t(value);
}

QString View::pinFromText(const std::optional<QString>& text) {
    if (!text) {
        return QString::fromLatin1(defaultPin);
    }
    const QString t = text::trimmedWhitespaceAndNewlines(*text);
    return t.isEmpty() ? QString::fromLatin1(defaultPin) : t;
}

// The exchange

UrlRequest View::pairRequest(ConnectMode mode, std::uint16_t port) {
    UrlRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/qex-sorvan-ios/cli.pair").arg(port));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(nlohmann::json{{"mode", mode.rawValue().toStdString()}}.dump());
    request.timeout = mode == ConnectMode::cloudflare ? kCloudflareTimeout : kDefaultTimeout;
    request.maxResponseBytes = maxAnswerBytes;
    return request;
}

std::optional<nlohmann::json> View::sorvanValue(const QByteArray& body) {
    nlohmann::json top = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (!top.is_object()) {
        return std::nullopt; // also what a parse failure gives (a discarded value)
    }
    if (const auto* link = member(top, "pairURL");
        link && link->is_string() && !link->get_ref<const std::string&>().empty()) {
        return top;
    }
    if (const auto* value = member(top, "value"); value && value->is_object()) {
        return *value;
    }
    if (const auto* result = member(top, "result"); result && result->is_object()) {
        if (const auto* inner = member(*result, "value"); inner && inner->is_object()) {
            return *inner;
        }
        return *result;
    }
    return top;
}

View::Offer View::fetchFromLocalSorvan(ConnectMode mode, const Context& context) {
    const std::uint16_t port = portFromText(readHomeFile(kPortFile, context));
    UrlResponse response;
    try {
        response = HttpClient::perform(pairRequest(mode, port));
    } catch (const HttpError& e) {
        throw Error(Error::Domain::urlLoading, Error::codeFor(e.kind()), QStringLiteral("无法连接服务器。"));
    }
    if (response.status < 200 || response.status > 299) {
        const QString bodyStart = text::graphemePrefix(
            text::decodeUtf8Strict(response.body).value_or(QString()), kBodyPrefixCharacters);
        throw Error(Error::Domain::pairing, response.status,
                    QStringLiteral("cli.pair 失败（HTTP %1）。请确认本机插件在监听 %2。")
                            .arg(response.status)
                            .arg(port) +
                        bodyStart);
    }

    const auto answer = sorvanValue(response.body);
    bool found = false;
    QString link;
    if (answer) {
        link = stringMember(*answer, "pairURL", &found);
        if (!found) {
            link = stringMember(*answer, "url", &found);
        }
    }
    if (!found) {
        throw Error(Error::Domain::pairing, Error::missingLinkCode,
                    QStringLiteral("插件未返回配对地址（") + mode.title() +
                        QStringLiteral(" 可能尚未就绪）"));
    }
    std::int64_t lifetime = defaultLifetimeSeconds;
    if (const auto* expiresIn = member(*answer, "expiresIn")) {
        lifetime = wholeNumber(*expiresIn).value_or(defaultLifetimeSeconds);
    }

    const QString pin = pinFromText(readHomeFile(kPinFile, context));
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(context.clock->now().time_since_epoch());
    return Offer{link, pin, saturatingExpiry(now.count(), lifetime), mode.rawValue()};
}

QString View::maskURL(const QString& link) {
    static const QRegularExpression pair(QStringLiteral("pair=([^&]+)"));
    const QRegularExpressionMatch match = pair.match(link);
    if (!match.hasMatch()) {
        return link;
    }
    const QString token = match.captured(1);
    // Counted in characters as the user sees them, so a token is never cut
    // inside a surrogate pair or a combined sign.
    const QString masked = text::graphemeCount(token) > 6 ? text::graphemePrefix(token, 6) + QChar(0x2026)
                                                          : QStringLiteral("******");
    QString out = link;
    out.replace(match.capturedStart(0), match.capturedLength(0), QStringLiteral("pair=") + masked);
    return out;
}

bool View::isUnreachable(const Error& error) {
    if (error.domain() == Error::Domain::urlLoading || error.code() == 0) {
        return true;
    }
    const QString text = error.description().toLower();
    return text.contains(QStringLiteral("无法连接")) || text.contains(QLatin1String("could not connect")) ||
           text.contains(QLatin1String("connection refused"));
}

View::Offer View::loadOffer(ConnectMode mode, const OfferFactory& factory, bool allowSpawn,
                            std::stop_token stop, const Context& context) {
    if (factory) {
        return factory(mode);
    }
    try {
        return fetchFromLocalSorvan(mode, context);
    } catch (const Error& e) {
        if (!allowSpawn || !isUnreachable(e)) {
            throw;
        }
    }
    // Whether the script started or not, the second request tells.
    try {
        (void)spawnLocalSorvanHttp(context);
    } catch (const std::exception&) {
    }
    context.clock->sleepFor(respawnPause, stop);
    return fetchFromLocalSorvan(mode, context);
}

bool View::spawnLocalSorvanHttp(const Context& context) {
    const QString script = context.developerScriptPath;
    if (script.isEmpty()) {
        return false;
    }
    if (!isTrustedDeveloperScript(script, context.developerSourceRoot)) {
        return false;
    }
    const ResolvedNodeLaunch launch =
        NodeExecutableResolver::resolve(script, std::nullopt, context.environment, context.homeDirectory);
    startDetached(launch.executable, launch.arguments);
    return true;
}

} // namespace mirel
