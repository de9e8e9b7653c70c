#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include <QSet>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Client/PairingQrModalView.h"
#include "LocalHttpServer.h"
#include "TempDir.h"

static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace mirel;
using namespace std::chrono_literals;
namespace mt = mirel::testing;
namespace fs = std::filesystem;
using View = PairingQrModalView;
using Mode = View::ConnectMode;

namespace {

constexpr std::int64_t kNowMs = 1'700'000'000'123;

// Wall time fixed at kNowMs; pauses are recorded, not slept, and may run a
// hook that awaits whatever the pause stands in for.
class TestClock final : public SyncClock {
public:
    TimePoint now() const override { return TimePoint(std::chrono::milliseconds(kNowMs)); }
    void sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) override {
        {
            std::lock_guard lock(mu_);
            sleeps_.push_back(duration);
        }
        if (stop.stop_requested()) {
            throw CancelledError();
        }
        if (onSleep) {
            onSleep();
        }
    }
    std::vector<std::chrono::nanoseconds> sleeps() const {
        std::lock_guard lock(mu_);
        return sleeps_;
    }
    std::function<void()> onSleep;

private:
    mutable std::mutex mu_;
    std::vector<std::chrono::nanoseconds> sleeps_;
};

// A temporary HOME holding the plug-in's folder, and a context that points
// at it with no developer script.
struct PluginHome {
    mt::TempHome home;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    View::Context context;

    PluginHome() {
        context = View::Context::current();
        context.developerScriptPath = QString::fromStdString((home.path() / "no-script.mjs").string());
        context.developerSourceRoot = QString::fromStdString(home.path().string());
        context.clock = clock;
        fs::create_directories(folder());
    }
    fs::path folder() const { return home.path() / ".qex" / "qex-sorvan-ios"; }
    void setPort(std::uint16_t port) const {
        mt::writeFile(folder() / "proxy-port", std::to_string(port) + "\n");
    }
    void setPin(const std::string& pin) const { mt::writeFile(folder() / "pin", pin); }
};

// A port nothing listens on: a server's, after it stopped.
std::uint16_t closedPort() {
    mt::LocalHttpServer server;
    const auto port = server.port();
    server.stop();
    return port;
}

View::Error fetchError(Mode mode, const View::Context& context) {
    try {
        View::fetchFromLocalSorvan(mode, context);
    } catch (const View::Error& e) {
        return e;
    }
    ADD_FAILURE() << "the fetch succeeded";
    return View::Error(View::Error::Domain::pairing, -999, {});
}

View::Error loadError(Mode mode, bool allowSpawn, const View::Context& context, std::stop_token stop = {}) {
    try {
        View::loadOffer(mode, {}, allowSpawn, stop, context);
    } catch (const View::Error& e) {
        return e;
    }
    ADD_FAILURE() << "the load succeeded";
    return View::Error(View::Error::Domain::pairing, -999, {});
}

std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A stand-in for `node` that runs the "script" with sh, so a test can see
// what the plug-in's script would do once started.
void installShellNode(PluginHome& h) {
    const fs::path node = h.home.path() / "bin" / "node";
    mt::writeFile(node, "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    fs::permissions(node, fs::perms::owner_all);
    h.context.environment[QStringLiteral("MIREL_NODE_PATH")] = QString::fromStdString(node.string());
}

// A developer script at a path of its own that runs `body` and then, as its
// last step, moves `marker.tmp` into place as `marker`.
fs::path installScript(PluginHome& h, const std::string& body) {
    const fs::path script = h.home.path() / "src" / "sorvan-http.mjs";
    mt::writeFile(script, body);
    // Whatever the umask: the script is started only when no one else may
    // change it or a folder above it.
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(script.parent_path(), fs::perms::owner_all);
    fs::permissions(h.home.path(), fs::perms::owner_all);
    h.context.developerScriptPath = QString::fromStdString(script.string());
    return script;
}

} // namespace

TEST(PairingConnectMode, CasesRawValuesAndTitles) {
    struct Case {
        Mode mode;
        const char* raw;
        const char* title;
    };
    const std::vector<Case> cases{
        {Mode::lan, "lan", "局域网 (LAN)"},
        {Mode::tailscale, "tailscale", "Tailscale"},
        {Mode::cloudflare, "cloudflare", "Cloudflare"},
        {Mode::easytier, "easytier", "EasyTier"},
    };
    ASSERT_EQ(Mode::allCases().size(), cases.size());
    std::unordered_set<Mode> seen;
    QSet<Mode> seenQt;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(Mode::allCases()[i], cases[i].mode) << "picker order";
        EXPECT_EQ(cases[i].mode.rawValue(), QString::fromUtf8(cases[i].raw));
        EXPECT_EQ(cases[i].mode.id(), cases[i].mode.rawValue());
        EXPECT_EQ(cases[i].mode.title(), QString::fromUtf8(cases[i].title));
        EXPECT_EQ(fromRawValue<Mode::Case>(QString::fromUtf8(cases[i].raw)), cases[i].mode);
        seen.insert(cases[i].mode);
        seenQt.insert(cases[i].mode);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seenQt.size(), 4);
    // One ordinary space before the parenthesis.
    EXPECT_TRUE(Mode(Mode::lan).title().contains(QStringLiteral("网 (")));
    for (const char* other : {"", "LAN", " lan", "lan ", "wifi", "Cloudflare"}) {
        EXPECT_FALSE(fromRawValue<Mode::Case>(QString::fromUtf8(other))) << other;
    }
}

TEST(PairingHomeFiles, PortFileText) {
    struct Case {
        const char* content; // nullptr: no file
        std::uint16_t port;
    };
    const std::vector<Case> cases{
        {"3092\n", 3092},
        {" +80 ", 80},
        {"\r\n 8080\t\n", 8080},
        {"1", 1},
        {"65535", 65535},
        {"0", 3091},
        {"65536", 3091},
        {"-1", 3091},
        {"80a", 3091},
        {"", 3091},
        {"  \n", 3091},
        {"+", 3091},
        {"8 0", 3091},
        {"0x50", 3091},
        {"99999999999999999999999", 3091},
        {"\xef\xbc\x98\xef\xbc\x90", 3091}, // full-width digits
        {"80\xff", 3091},                   // not UTF-8
        {nullptr, 3091},
    };
    for (const auto& c : cases) {
        PluginHome h;
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        if (c.content) {
            mt::writeFile(h.folder() / "proxy-port", c.content);
        }
        EXPECT_EQ(View::portFromText(View::readHomeFile(".qex/qex-sorvan-ios/proxy-port", h.context)),
                  c.port);
    }
}

TEST(PairingHomeFiles, PinFileText) {
    struct Case {
        const char* content;
        const char* pin;
    };
    const std::vector<Case> cases{
        {" \n \n", "------"},
        {nullptr, "------"},
        {"", "------"},
        {"12 34\n", "12 34"},
        {"\t0042\r\n", "0042"},
        {"x", "x"},
        {"口令-1234567890", "口令-1234567890"},
        {"\xff\xfe", "------"},
    };
    for (const auto& c : cases) {
        PluginHome h;
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        if (c.content) {
            h.setPin(c.content);
        }
        EXPECT_EQ(View::pinFromText(View::readHomeFile(".qex/qex-sorvan-ios/pin", h.context)),
                  QString::fromUtf8(c.pin));
    }
}

TEST(PairingHomeFiles, EmptyFileIsEmptyTextNotNone) {
    PluginHome h;
    h.setPin("\n");
    EXPECT_EQ(View::readHomeFile(".qex/qex-sorvan-ios/pin", h.context), QString());
    EXPECT_FALSE(View::readHomeFile(".qex/qex-sorvan-ios/absent", h.context));
}

TEST(PairingHomeFiles, LinksFifosAndLargeFilesAreNotRead) {
    PluginHome h;
    const fs::path elsewhere = h.home.path() / "elsewhere";
    mt::writeFile(elsewhere, "9999");
    fs::create_symlink(elsewhere, h.folder() / "pin");
    EXPECT_FALSE(View::readHomeFile(".qex/qex-sorvan-ios/pin", h.context)) << "a link in place of the file";

    // A FIFO with no writer would block an ordinary open for ever.
    ASSERT_EQ(::mkfifo((h.folder() / "proxy-port").c_str(), 0600), 0);
    EXPECT_FALSE(View::readHomeFile(".qex/qex-sorvan-ios/proxy-port", h.context));

    mt::writeFile(h.folder() / "big", std::string(View::maxHomeFileBytes + 1, '7'));
    EXPECT_FALSE(View::readHomeFile(".qex/qex-sorvan-ios/big", h.context));
    fs::create_directory(h.folder() / "dir");
    EXPECT_FALSE(View::readHomeFile(".qex/qex-sorvan-ios/dir", h.context));
}

TEST(PairingRequest, ShapeAndTimeoutPerMode) {
    for (Mode mode : Mode::allCases()) {
        SCOPED_TRACE(mode.rawValue().toStdString());
        const UrlRequest r = View::pairRequest(mode, 4321);
        EXPECT_EQ(r.url.toString(), QStringLiteral("http://127.0.0.1:4321/qex-sorvan-ios/cli.pair"));
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.headers, (UrlHeaders{{"Content-Type", "application/json"}}));
        EXPECT_EQ(r.body, QByteArray("{\"mode\":\"") + mode.rawValue().toUtf8() + "\"}");
        EXPECT_EQ(r.timeout,
                  mode == Mode::cloudflare ? std::chrono::milliseconds(45s) : std::chrono::milliseconds(5s));
        EXPECT_TRUE(HttpClient::isPermittedTarget(r.url));
    }
}

TEST(PairingFetch, SendsOneRequestAndBuildsTheOffer) {
    PluginHome h;
    mt::LocalHttpServer server([](const mt::HttpRequest&, mt::HttpResponder& r) {
        r.respondJson(200, R"({"pairURL":"qexpair://host:7000/p?t=abc","expiresIn":120,"pin":"not-this"})");
    });
    h.setPort(server.port());
    h.setPin("4821 7730\n");

    const View::Offer offer = View::fetchFromLocalSorvan(Mode::cloudflare, h.context);
    EXPECT_EQ(offer,
              (View::Offer{"qexpair://host:7000/p?t=abc", "4821 7730", kNowMs + 120'000, "cloudflare"}));

    ASSERT_EQ(server.requestCount(), 1u);
    const auto req = server.requests().front();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/qex-sorvan-ios/cli.pair");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.body, R"({"mode":"cloudflare"})");
}

TEST(PairingFetch, FilesAreReadAgainOnEveryCall) {
    PluginHome h;
    mt::LocalHttpServer first(
        [](const mt::HttpRequest&, mt::HttpResponder& r) { r.respondJson(200, R"({"url":"first"})"); });
    mt::LocalHttpServer second(
        [](const mt::HttpRequest&, mt::HttpResponder& r) { r.respondJson(200, R"({"url":"second"})"); });
    h.setPort(first.port());
    EXPECT_EQ(View::fetchFromLocalSorvan(Mode::lan, h.context).pin, "------");
    h.setPort(second.port());
    h.setPin("1111");
    const auto offer = View::fetchFromLocalSorvan(Mode::lan, h.context);
    EXPECT_EQ(offer.pairURL, "second");
    EXPECT_EQ(offer.pin, "1111");
}

TEST(PairingFetch, AnswerShapes) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* body;
        const char* link;
        std::int64_t expiresAt;
    };
    const std::vector<Case> cases{
        {R"({"pairURL":"L1"})", "L1", kNowMs + 300'000},
        {R"({"value":{"url":"L2","expiresIn":120}})", "L2", kNowMs + 120'000},
        {R"({"result":{"value":{"pairURL":"L3"}}})", "L3", kNowMs + 300'000},
        {R"({"result":{"pairURL":"L4","expiresIn":60}})", "L4", kNowMs + 60'000},
        {R"({"result":{"value":"text","url":"L5"}})", "L5", kNowMs + 300'000},
        {R"({"pairURL":""})", "", kNowMs + 300'000},
        // An empty top-level link does not choose the top level.
        {R"({"pairURL":"","value":{"url":"L6"}})", "L6", kNowMs + 300'000},
        {R"({"pairURL":"top","value":{"url":"inner"}})", "top", kNowMs + 300'000},
        {R"({"pairURL":5,"url":"L7"})", "L7", kNowMs + 300'000},
        {R"({"value":{"pairURL":"P","url":"U"}})", "P", kNowMs + 300'000},
        {R"({"url":"E","expiresIn":"120"})", "E", kNowMs + 300'000},
        {R"({"url":"E","expiresIn":120.5})", "E", kNowMs + 300'000},
        {R"({"url":"E","expiresIn":120.0})", "E", kNowMs + 120'000},
        {R"({"url":"E","expiresIn":true})", "E", kNowMs + 300'000},
        {R"({"url":"E","expiresIn":null})", "E", kNowMs + 300'000},
        {R"({"url":"E","expiresIn":0})", "E", kNowMs},
        {R"({"url":"E","expiresIn":-5})", "E", kNowMs - 5'000},
        {R"({"url":"E","expiresIn":1e300})", "E", kNowMs + 300'000},
        {R"({"url":"E","expiresIn":18446744073709551615})", "E", kNowMs + 300'000},
        {R"({"url":"E","expiresIn":9223372036854775807})", "E", kMax},
        {"{\"url\":\"\xe9\x85\x8d\xe5\xaf\xb9\"}", "配对", kNowMs + 300'000},
    };
    PluginHome h;
    mt::LocalHttpServer server;
    h.setPort(server.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string body = c.body;
        server.setHandler([body](const mt::HttpRequest&, mt::HttpResponder& r) { r.respondJson(200, body); });
        try {
            const auto offer = View::fetchFromLocalSorvan(Mode::tailscale, h.context);
            EXPECT_EQ(offer.pairURL, QString::fromUtf8(c.link));
            EXPECT_EQ(offer.expiresAt, c.expiresAt);
            EXPECT_EQ(offer.mode, "tailscale");
        } catch (const View::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(PairingFetch, AnswerWithoutLinkRaisesTheMissingLinkError) {
    PluginHome h;
    mt::LocalHttpServer server;
    h.setPort(server.port());
    for (const char* body :
         {"pairing ready", "[1,2]", "{}", "null", "\"url\"", R"({"value":{"pairURL":7}})",
          R"({"result":"x"})", R"({"value":{},"url":"ignored"})", R"({"pairURL":null})", R"({"url":"cut)"}) {
        SCOPED_TRACE(body);
        const std::string b = body;
        server.setHandler([b](const mt::HttpRequest&, mt::HttpResponder& r) { r.respondJson(201, b); });
        for (Mode mode : {Mode(Mode::cloudflare), Mode(Mode::lan)}) {
            const auto e = fetchError(mode, h.context);
            EXPECT_EQ(e.domain(), View::Error::Domain::pairing);
            EXPECT_EQ(e.code(), 2);
            EXPECT_EQ(e.description(), QStringLiteral("插件未返回配对地址（") + mode.title() +
                                           QStringLiteral(" 可能尚未就绪）"));
            EXPECT_FALSE(View::isUnreachable(e));
        }
    }
    EXPECT_EQ(fetchError(Mode::cloudflare, h.context).description(),
              QStringLiteral("插件未返回配对地址（Cloudflare 可能尚未就绪）"));
}

TEST(PairingFetch, StatusOutsideTwoHundredsRaisesTheStatusError) {
    PluginHome h;
    mt::LocalHttpServer server;
    h.setPort(server.port());
    const std::string port = std::to_string(server.port());
    const std::string longBody = std::string(70, 'a') + "配对失败请重试一下吧谢谢" + "tail";
    struct Case {
        int status;
        std::string body;
        std::string shownBody; // what follows the fixed text
    };
    const std::vector<Case> cases{
        {404, "no such route", "no such route"},
        {500, "", ""},
        {302, "moved", "moved"},
        {418, longBody, std::string(70, 'a') + "配对失败请重试一下吧"}, // 80 characters, not bytes
        {503, "\xff\xfe broken", ""},                                   // not UTF-8: nothing shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.setHandler(
            [&c](const mt::HttpRequest&, mt::HttpResponder& r) { r.respond(c.status, c.body); });
        const auto e = fetchError(Mode::easytier, h.context);
        EXPECT_EQ(e.domain(), View::Error::Domain::pairing);
        EXPECT_EQ(e.code(), c.status);
        EXPECT_EQ(e.description().toStdString(), "cli.pair 失败（HTTP " + std::to_string(c.status) +
                                                     "）。请确认本机插件在监听 " + port + "。" + c.shownBody);
        EXPECT_FALSE(View::isUnreachable(e));
    }
}

TEST(PairingFetch, NothingListeningRaisesTheConnectionError) {
    PluginHome h;
    h.setPort(closedPort());
    const auto e = fetchError(Mode::lan, h.context);
    EXPECT_EQ(e.domain(), View::Error::Domain::urlLoading);
    EXPECT_EQ(e.code(), View::Error::codeFor(HttpError::Kind::unreachable));
    EXPECT_NE(e.code(), 0);
    EXPECT_EQ(e.description(), QStringLiteral("无法连接服务器。"));
    EXPECT_TRUE(View::isUnreachable(e));
}

TEST(PairingFetch, StalledPluginTimesOutAsAConnectionError) {
    PluginHome h;
    mt::LocalHttpServer server([](const mt::HttpRequest&, mt::HttpResponder& r) { r.stall(); });
    h.setPort(server.port());
    const auto e = fetchError(Mode::lan, h.context); // the 5-second limit of the modes other than cloudflare
    EXPECT_EQ(e.domain(), View::Error::Domain::urlLoading);
    EXPECT_EQ(e.code(), View::Error::codeFor(HttpError::Kind::timedOut));
    EXPECT_EQ(e.description(), QStringLiteral("无法连接服务器。"));
}

TEST(PairingFetch, UnreachableRule) {
    using D = View::Error::Domain;
    struct Case {
        D domain;
        int code;
        const char* description;
        bool unreachable;
    };
    const std::vector<Case> cases{
        {D::urlLoading, -7, "anything", true},
        {D::pairing, 0, "cli.pair 失败（HTTP 0）。", true},
        {D::pairing, 502, "Gateway said: Could Not Connect upstream", true},
        {D::pairing, 502, "CONNECTION REFUSED", true},
        {D::pairing, 404, "后端无法连接", true},
        {D::pairing, 404, "cli.pair 失败（HTTP 404）。", false},
        {D::pairing, 2, "插件未返回配对地址（Tailscale 可能尚未就绪）", false},
        {D::pairing, 500, "connection reset", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(View::isUnreachable(View::Error(c.domain, c.code, QString::fromUtf8(c.description))),
                  c.unreachable);
    }
}

TEST(PairingLoad, FactoryIsUsedAsIsWithoutFallback) {
    PluginHome h;
    h.setPort(closedPort());
    std::vector<QString> asked;
    const View::Offer made{"f://link", "0000", 42, "easytier"};
    const auto offer = View::loadOffer(
        Mode::easytier,
        [&](Mode m) {
            asked.push_back(m.rawValue());
            return made;
        },
        true, {}, h.context);
    EXPECT_EQ(offer, made);
    EXPECT_EQ(asked, std::vector<QString>{"easytier"});

    // The factory's own error, even one that looks like a connection failure.
    try {
        View::loadOffer(
            Mode::lan,
            [](Mode) -> View::Offer {
                throw View::Error(View::Error::Domain::urlLoading, -1, QStringLiteral("无法连接服务器。"));
            },
            true, {}, h.context);
        ADD_FAILURE() << "no error";
    } catch (const View::Error& e) {
        EXPECT_EQ(e.code(), -1);
    }
    EXPECT_THROW(
        View::loadOffer(
            Mode::lan, [](Mode) -> View::Offer { throw std::logic_error("factory"); }, true, {}, h.context),
        std::logic_error);
    EXPECT_TRUE(h.clock->sleeps().empty()) << "no retry after a factory";
}

TEST(PairingLoad, PluginThatAnswersBadlyIsReportedAtOnce) {
    struct Case {
        int status;
        const char* body;
        int code;
    };
    for (const Case& c : std::vector<Case>{{500, "boom", 500}, {404, "", 404}, {200, "{}", 2}}) {
        SCOPED_TRACE(c.status);
        PluginHome h;
        installShellNode(h);
        const fs::path marker = h.home.path() / "started";
        installScript(h, "touch " + q(marker) + "\n");
        mt::LocalHttpServer server(
            [&c](const mt::HttpRequest&, mt::HttpResponder& r) { r.respond(c.status, c.body); });
        h.setPort(server.port());

        EXPECT_EQ(loadError(Mode::lan, true, h.context).code(), c.code);
        EXPECT_EQ(server.requestCount(), 1u);
        EXPECT_TRUE(h.clock->sleeps().empty());
        EXPECT_FALSE(fs::exists(marker)) << "the script is not started";
    }
}

TEST(PairingLoad, WithoutSpawnTheConnectionErrorIsReportedAtOnce) {
    PluginHome h;
    installShellNode(h);
    const fs::path marker = h.home.path() / "started";
    installScript(h, "touch " + q(marker) + "\n");
    h.setPort(closedPort());
    const auto e = loadError(Mode::lan, false, h.context);
    EXPECT_EQ(e.domain(), View::Error::Domain::urlLoading);
    EXPECT_TRUE(h.clock->sleeps().empty());
    EXPECT_FALSE(fs::exists(marker));
}

TEST(PairingLoad, UnreachablePluginGetsExactlyOneMoreRequestAfterThePause) {
    // A plug-in that hangs up without answering: a connection error each time,
    // and every attempt is counted.
    PluginHome h;
    mt::LocalHttpServer server([](const mt::HttpRequest&, mt::HttpResponder& r) { r.close(); });
    h.setPort(server.port());

    const auto e = loadError(Mode::tailscale, true, h.context);
    EXPECT_EQ(e.domain(), View::Error::Domain::urlLoading);
    EXPECT_EQ(e.description(), QStringLiteral("无法连接服务器。"));
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(h.clock->sleeps(), std::vector<std::chrono::nanoseconds>{700ms});
}

TEST(PairingLoad, StartedScriptIsAskedAgain) {
    PluginHome h;
    installShellNode(h);
    mt::LocalHttpServer server([](const mt::HttpRequest&, mt::HttpResponder& r) {
        r.respondJson(200, R"({"pairURL":"qexpair://late","expiresIn":90})");
    });
    h.setPort(closedPort());
    h.setPin("2468");
    // The script plays the plug-in coming up: it announces its port, then
    // leaves a marker the pause waits for.
    const fs::path marker = h.home.path() / "started";
    const fs::path portFile = h.folder() / "proxy-port";
    installScript(h, "printf '%s' " + std::to_string(server.port()) + " > " + q(portFile) + ".tmp\nmv " +
                         q(portFile) + ".tmp " + q(portFile) + "\nprintf '%s' \"$0\" > " + q(marker) +
                         ".tmp\nmv " + q(marker) + ".tmp " + q(marker) + "\n");
    h.clock->onSleep = [&] { ASSERT_TRUE(mt::waitForPath(marker.string(), 20s)); };

    const auto offer = View::loadOffer(Mode::cloudflare, {}, true, {}, h.context);
    EXPECT_EQ(offer, (View::Offer{"qexpair://late", "2468", kNowMs + 90'000, "cloudflare"}));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(h.clock->sleeps(), std::vector<std::chrono::nanoseconds>{700ms});
    EXPECT_EQ(mt::readFile(marker), h.context.developerScriptPath.toStdString())
        << "the script got its own path";
}

TEST(PairingLoad, FailedScriptStartIsSwallowed) {
    PluginHome h;
    // A `node` that cannot be executed: its interpreter does not exist.
    const fs::path node = h.home.path() / "bin" / "node";
    mt::writeFile(node, "#!/nonexistent/interpreter\n");
    fs::permissions(node, fs::perms::owner_all);
    h.context.environment[QStringLiteral("MIREL_NODE_PATH")] = QString::fromStdString(node.string());
    installScript(h, "true\n");
    mt::LocalHttpServer server([](const mt::HttpRequest&, mt::HttpResponder& r) { r.close(); });
    h.setPort(server.port());

    EXPECT_THROW(View::spawnLocalSorvanHttp(h.context), std::system_error);
    const auto e = loadError(Mode::lan, true, h.context);
    EXPECT_EQ(e.domain(), View::Error::Domain::urlLoading) << "the second request's error";
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(PairingLoad, CancelledPauseEndsTheLoad) {
    PluginHome h;
    h.context.clock = std::make_shared<SystemSyncClock>();
    mt::LocalHttpServer server([](const mt::HttpRequest&, mt::HttpResponder& r) { r.close(); });
    h.setPort(server.port());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(View::loadOffer(Mode::lan, {}, true, stop.get_token(), h.context), CancelledError);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(PairingSpawn, MissingScriptIsNotStarted) {
    PluginHome h;
    installShellNode(h);
    EXPECT_FALSE(View::spawnLocalSorvanHttp(h.context));
    fs::create_directories(h.home.path() / "dir.mjs");
    h.context.developerScriptPath = QString::fromStdString((h.home.path() / "dir.mjs").string());
    EXPECT_FALSE(View::spawnLocalSorvanHttp(h.context));
    h.context.developerScriptPath.clear();
    EXPECT_FALSE(View::spawnLocalSorvanHttp(h.context));
}

TEST(PairingSpawn, ScriptRunsDetachedWithItsOwnOutput) {
    PluginHome h;
    installShellNode(h);
    // A descriptor opened without close-on-exec must not reach the script.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    const fs::path marker = h.home.path() / "report";
    // The script reports its output, whether the descriptor leaked, its
    // home, and its process and session ids (field 6 of its stat line).
    installScript(
        h,
        "echo noise\necho more noise >&2\no=$(readlink /proc/$$/fd/1)\ne=$(readlink /proc/$$/fd/2)\n"
        "{ echo \"$o\"; echo \"$e\"; [ -e /proc/$$/fd/" +
            std::to_string(leaky) +
            " ] && echo leaked || echo closed; echo \"$HOME\"; echo $$; cut -d' ' -f6 /proc/$$/stat; } > " +
            q(marker) + ".tmp\nmv " + q(marker) + ".tmp " + q(marker) + "\n");

    EXPECT_TRUE(View::spawnLocalSorvanHttp(h.context));
    ASSERT_TRUE(mt::waitForPath(marker.string(), 20s));
    std::istringstream lines(mt::readFile(marker));
    std::string out, err, leak, home, pid, sid;
    std::getline(lines, out);
    std::getline(lines, err);
    std::getline(lines, leak);
    std::getline(lines, home);
    std::getline(lines, pid);
    std::getline(lines, sid);
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    EXPECT_EQ(leak, "closed");
    EXPECT_EQ(home, h.home.path().string());
    // It leads a session of its own, so no terminal or process group of the
    // app reaches it.
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(sid, pid);
    // Once it ends it is reaped: no zombie is left behind.
    const std::string proc = "/proc/" + pid;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(fs::exists(proc)) << "the script was left a zombie";
    ::close(leaky);
}

TEST(PairingSpawn, BuiltInScriptPathLiesInTheSourceTreeOnlyInADeveloperBuild) {
    const QString path = View::builtInDeveloperScriptPath();
#ifdef MIREL_PAIRING_DEVELOPER_SCRIPT
    EXPECT_EQ(path, QStringLiteral(MIREL_SOURCE_DIR "/packages/mirel-runtime/src/pairing/sorvan-http.mjs"));
    EXPECT_EQ(View::builtInDeveloperSourceRoot(), QStringLiteral(MIREL_SOURCE_DIR));
#else
    // A default build knows no script, so the client never starts one.
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(View::builtInDeveloperSourceRoot().isEmpty());
    EXPECT_TRUE(View::Context::current().developerScriptPath.isEmpty());
#endif
}

// The script is started only from a tree no one else can change.
TEST(PairingSpawn, ScriptOthersCanChangeIsNotStarted) {
    using P = fs::perms;
    struct Case {
        const char* name;
        std::function<void(PluginHome&, const fs::path& script)> spoil;
        bool started;
    };
    const std::vector<Case> cases = {
        {"trusted tree", [](PluginHome&, const fs::path&) {}, true},
        {"script writable by group",
         [](PluginHome&, const fs::path& s) { fs::permissions(s, P::group_write, fs::perm_options::add); },
         false},
        {"script writable by others",
         [](PluginHome&, const fs::path& s) { fs::permissions(s, P::others_write, fs::perm_options::add); },
         false},
        {"folder writable by others",
         [](PluginHome&, const fs::path& s) {
             fs::permissions(s.parent_path(), P::others_write, fs::perm_options::add);
         },
         false},
        {"root writable by group",
         [](PluginHome& h, const fs::path&) {
             fs::permissions(h.home.path(), P::group_write, fs::perm_options::add);
         },
         false},
        {"script outside the root",
         [](PluginHome& h, const fs::path& s) {
             h.context.developerSourceRoot = QString::fromStdString((s.parent_path() / "elsewhere").string());
         },
         false},
        {"path stepping out of the root",
         [](PluginHome& h, const fs::path& s) {
             h.context.developerSourceRoot = QString::fromStdString(s.parent_path().string());
             h.context.developerScriptPath =
                 QString::fromStdString((s.parent_path() / ".." / "src" / s.filename()).string());
         },
         false},
        {"script is a symbolic link",
         [](PluginHome& h, const fs::path& s) {
             const fs::path link = s.parent_path() / "link.mjs";
             fs::create_symlink(s, link);
             h.context.developerScriptPath = QString::fromStdString(link.string());
         },
         false},
        {"no source root", [](PluginHome& h, const fs::path&) { h.context.developerSourceRoot.clear(); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginHome h;
        installShellNode(h);
        const fs::path marker = h.home.path() / "started";
        const fs::path script = installScript(h, "touch " + q(marker) + "\n");
        c.spoil(h, script);
        EXPECT_EQ(
            View::isTrustedDeveloperScript(h.context.developerScriptPath, h.context.developerSourceRoot),
            c.started);
        EXPECT_EQ(View::spawnLocalSorvanHttp(h.context), c.started);
        if (c.started) {
            EXPECT_TRUE(mt::waitForPath(marker.string(), 20s));
        } else {
            EXPECT_FALSE(fs::exists(marker));
        }
    }
}

TEST(PairingMask, TokenIsCutToSixCharacters) {
    struct Case {
        const char* link;
        const char* shown;
    };
    const Case cases[] = {
        {"qexsorvan://connect?pair=abcdefg&host=10.0.0.2", "qexsorvan://connect?pair=abcdef…&host=10.0.0.2"},
        {"https://x.test/p?pair=0123456789abcdef", "https://x.test/p?pair=012345…"},
        {"https://x.test/p?pair=abcdef&k=1", "https://x.test/p?pair=******&k=1"},
        {"https://x.test/p?pair=a", "https://x.test/p?pair=******"},
        {"https://x.test/p?host=h&pair=secret-token", "https://x.test/p?host=h&pair=secret…"},
        {"https://x.test/p?pair=&pair=abcdefgh", "https://x.test/p?pair=&pair=abcdef…"},
        {"https://x.test/p?pair=aaaaaaa&pair=bbbbbbb", "https://x.test/p?pair=aaaaaa…&pair=bbbbbbb"},
        {"https://x.test/p?Pair=abcdefgh", "https://x.test/p?Pair=abcdefgh"},
        {"https://x.test/p?host=h", "https://x.test/p?host=h"},
        {"", ""},
        {"x?pair=👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽",
         "x?pair=👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(View::maskURL(QString::fromUtf8(c.link)).toStdString(), std::string(c.shown));
    }
}
