#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include "Seams/SyncClock.h"
#include "Protocol/WireEnum.h"
#include "Runtime/NodeExecutableResolver.h"
#include "Transport/HttpClient.h"

namespace mirel {

// The application's side of the local phone-access plug-in "qex-sorvan-ios":
// it reads the plug-in's port and PIN files under ~/.qex, asks it for a
// pairing offer with one POST on 127.0.0.1, and, when the plug-in cannot be
// reached, starts a developer copy of its HTTP script with `node` once.
//
// Every operation blocks (file reads, the HTTP exchange, the pause before a
// retry): the pairing panel runs them off the user interface thread. Nothing
// here writes a file, keeps a connection open or logs; the PIN in particular
// never leaves the returned Offer.
struct PairingQrModalView {
    // How the phone reaches this computer; the raw value is what the plug-in
    // is sent. allCases() is the picker's order.
    class ConnectMode {
    public:
        enum Case : std::uint8_t { lan, tailscale, cloudflare, easytier };

        constexpr ConnectMode(Case c) noexcept : case_(c) {}

        // The texts are EnumTexts<Case>: fromRawValue<ConnectMode::Case>
        // reads exactly the four raw values.
        static const std::array<ConnectMode, 4>& allCases();

        QString rawValue() const;
        QString id() const { return rawValue(); }
        // The display name: "局域网 (LAN)", "Tailscale", "Cloudflare", "EasyTier".
        QString title() const;

        constexpr Case value() const noexcept { return case_; }
        friend constexpr bool operator==(ConnectMode, ConnectMode) = default;

    private:
        Case case_;
    };

    // One pairing offer as the plug-in made it.
    struct Offer {
        QString pairURL;            // what the QR code encodes, unchanged
        QString pin;                // the access PIN shown beside it
        std::int64_t expiresAt = 0; // end of validity, epoch milliseconds
        QString mode;               // the ConnectMode's raw value
        friend bool operator==(const Offer&, const Offer&) = default;
    };

    // What fetchFromLocalSorvan throws. `description` is the text the panel
    // shows.
    class Error : public std::runtime_error {
    public:
        enum class Domain {
            urlLoading, // the exchange itself failed; code names the HttpError kind (never 0)
            pairing,    // the plug-in answered, but not usefully
        };
        Error(Domain domain, int code, const QString& description);

        Domain domain() const noexcept { return domain_; }
        int code() const noexcept { return code_; }
        const QString& description() const noexcept { return description_; }

        // Code of an exchange that failed with `kind`: -1 and down, so that a
        // failed exchange is never confused with a status of 0.
        static int codeFor(HttpError::Kind kind);

        // The missing-link error's code.
        static constexpr int missingLinkCode = 2;

    private:
        Domain domain_;
        int code_;
        QString description_;
    };

    using OfferFactory = std::function<Offer(ConnectMode)>;

    // Where the operations find the world. current() is the real one; tests
    // swap single fields.
    struct Context {
        QString homeDirectory; // the runtime home is homeDirectory + "/.qex"
        // The developer script; empty when this build starts none.
        QString developerScriptPath;
        // The tree the script must lie in: the script and every folder from
        // it up to this one must belong to this user and be writable by no
        // one else, or the script is not started.
        QString developerSourceRoot;
        NodeExecutableResolver::Environment environment; // for finding `node`
        std::shared_ptr<SyncClock> clock;                // wall time and the pause before a retry

        static Context current();
    };

    static constexpr std::uint16_t defaultPort = 3091;
    static constexpr const char* defaultPin = "------";
    static constexpr std::int64_t defaultLifetimeSeconds = 300;
    // The plug-in's files are a handful of bytes; anything larger is not theirs.
    static constexpr qint64 maxHomeFileBytes = 4096;
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds respawnPause{700};

    // The path of the developer script, fixed when this library was built:
    // the source tree's root + "/packages/mirel-runtime/src/pairing/sorvan-http.mjs".
    // Empty unless the build was made with MIREL_PAIRING_DEVELOPER_SCRIPT.
    static QString builtInDeveloperScriptPath();
    // That source tree's root; empty when the script path is.
    static QString builtInDeveloperSourceRoot();

    // Whether `script` is a regular file lying inside `root` that, like every
    // folder from it up to `root`, is no symbolic link, belongs to this
    // process's user and is writable by neither group nor others.
    static bool isTrustedDeveloperScript(const QString& script, const QString& root);

    // The port from ".qex/qex-sorvan-ios/proxy-port": a decimal integer with an
    // optional sign, 1 to 65535, after trimming; else defaultPort.
    static std::uint16_t portFromText(const std::optional<QString>& text);
    // The PIN from ".qex/qex-sorvan-ios/pin" after trimming; "------" when it
    // is missing or blank.
    static QString pinFromText(const std::optional<QString>& text);

    // The one request sent to the plug-in on `port`.
    static UrlRequest pairRequest(ConnectMode mode, std::uint16_t port);

    // Asks the plug-in for an offer. Throws Error.
    static Offer fetchFromLocalSorvan(ConnectMode mode, const Context& context = Context::current());

    // The panel's load: the factory when one is given (its errors passed on
    // as they are), else the plug-in; when the plug-in seems not to be running
    // and allowSpawn is set, starts the developer script, pauses 700 ms and
    // asks once more. A stop request during the pause throws CancelledError.
    static Offer loadOffer(ConnectMode mode, const OfferFactory& factory, bool allowSpawn,
                           std::stop_token stop = {}, const Context& context = Context::current());

    // Starts the developer script with `node`, detached: the plug-in outlives
    // the panel, so the child is handed to init, never left a zombie. False
    // when there is no script or it is not trusted (isTrustedDeveloperScript);
    // throws std::system_error when the start fails.
    static bool spawnLocalSorvanHttp(const Context& context = Context::current());

    // The trimmed UTF-8 text of homeDirectory + "/" + relativePath; none when
    // it is missing, not a regular file, a symbolic link, too large or not
    // UTF-8. An empty file gives the empty text.
    static std::optional<QString> readHomeFile(const QString& relativePath,
                                               const Context& context = Context::current());

    // The answer object inside a raw answer body (an object), or none.
    static std::optional<nlohmann::json> sorvanValue(const QByteArray& body);

    // The link as the panel shows it: the token after the first "pair=" (up to
    // the next "&") cut to its first six characters and "…", or "******"
    // when it has six or fewer; a link without "pair=" is shown as it is.
    static QString maskURL(const QString& link);

    // Whether an error of fetchFromLocalSorvan means the plug-in is not
    // listening (worth starting the script), rather than answering badly.
    static bool isUnreachable(const Error& error);
};

template <> struct EnumTexts<PairingQrModalView::ConnectMode::Case> {
    using Case = PairingQrModalView::ConnectMode::Case;
    static constexpr std::string_view name = "connect mode";
    static constexpr std::array<EnumText<Case>, 4> cases{{
        {Case::lan, "lan"},
        {Case::tailscale, "tailscale"},
        {Case::cloudflare, "cloudflare"},
        {Case::easytier, "easytier"},
    }};
};

std::size_t qHash(PairingQrModalView::ConnectMode mode, std::size_t seed = 0) noexcept;

} // namespace mirel

template <> struct std::hash<mirel::PairingQrModalView::ConnectMode> {
    std::size_t operator()(mirel::PairingQrModalView::ConnectMode mode) const noexcept {
        return std::hash<int>()(int(mode.value()));
    }
};
