#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <QRegularExpression>

#include "Seams/AtomicFile.h"
#include "Logging/InMemoryLogSink.h"
#include "Preview/FileNavigationHistory.h"
#include "Preview/FilePreviewCache.h"
#include "Preview/HtmlPreviewViewportPolicy.h"
#include "Preview/PreviewKind.h"
#include "Preview/PreviewReloadKey.h"
#include "Preview/PreviewSourceReader.h"

#include <filesystem>

#include "TempDir.h"
#include <sys/stat.h>

using namespace mirel;

TEST(PreviewKindResolver, DecidesByEndingInAnyCase) {
    struct Case {
        const char* name;
        PreviewKind kind;
    } cases[] = {
        {"README.md", PreviewKind::markdown},
        {"a.MARKDOWN", PreviewKind::markdown},
        {"doc.mdx", PreviewKind::markdown},
        {"index.HTML", PreviewKind::htmlWeb},
        {"x.htm", PreviewKind::htmlWeb},
        {"notes.txt", PreviewKind::plainText},
        {"n.Text", PreviewKind::plainText},
        {"main.cpp", PreviewKind::source},
        {"md", PreviewKind::source},
        {"archive.md.zip", PreviewKind::source},
        {"", PreviewKind::source},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewKindResolver::resolve(QString::fromUtf8(c.name)), c.kind) << c.name;
    }
    EXPECT_EQ(rawValue(PreviewKind::htmlWeb), "htmlWeb");
    EXPECT_EQ(fromRawValue<PreviewKind>("plainText"), PreviewKind::plainText);
    EXPECT_FALSE(fromRawValue<PreviewKind>("PlainText"));
}

TEST(PreviewReloadKey, FingerprintForms) {
    struct Case {
        std::optional<QString> path;
        double mtime;
        qint64 token, hash;
        const char* expected;
    } cases[] = {
        {QString("/w/a.md"), 0, 0, 9, "/w/a.md#0.0#0"},
        {QString("/w/a.md"), 1735000000.25, 3, 9, "/w/a.md#1735000000.25#3"},
        {QString("/w/a.md"), 1735000000, 1, 9, "/w/a.md#1735000000.0#1"},
        {QString("/w/a.md"), 0.1, 1, 9, "/w/a.md#0.1#1"},
        {QString("/w/a.md"), 1e-5, 1, 9, "/w/a.md#1e-05#1"},
        {QString("/w/a.md"), 1e16, 1, 9, "/w/a.md#1e+16#1"},
        {QString(""), 5, 2, -42, "inline:-42#2"},
        {std::nullopt, 5, 0, 7, "inline:7#0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewReloadKey::make(c.path, c.mtime, c.token, c.hash), QString::fromUtf8(c.expected));
    }
    // Shortest form reads back as the same double.
    for (double v : {1735123456.123456, 0.3, 123.456e-3, 2.5e15, 9.999999999999999e15}) {
        EXPECT_EQ(PreviewReloadKey::shortestDecimal(v).toDouble(), v);
    }
}

TEST(FilePreviewCache, HitsMissesEvictionAndRecords) {
    auto sink = std::make_shared<InMemoryLogSink>();
    FilePreviewCache cache(2);
    int loads = 0;
    auto load = [&](QString text) {
        return [&loads, text] {
            ++loads;
            return text;
        };
    };
    auto r1 = cache.loadOrParse("f1", "a.md", "v1", load("# T\n\npara"), sink);
    EXPECT_FALSE(r1.cacheHit);
    ASSERT_TRUE(r1.entry.document);
    EXPECT_EQ(r1.entry.document->blocks.size(), 2u);
    auto r2 = cache.loadOrParse("f1", "a.md", "v1", load("ignored"), sink);
    EXPECT_TRUE(r2.cacheHit);
    EXPECT_EQ(r2.entry.source, "# T\n\npara");
    // Another fingerprint reloads and replaces.
    auto r3 = cache.loadOrParse("f1", "a.md", "v2", load("x"), sink);
    EXPECT_FALSE(r3.cacheHit);
    EXPECT_EQ(loads, 2);
    // Plain files carry no document.
    EXPECT_FALSE(cache.loadOrParse("f2", "b.txt", "v", load("t"), nullptr).entry.document);
    // f1 is least recent once f2 and f3 are used.
    cache.loadOrParse("f3", "c.txt", "v", load("t"), nullptr);
    EXPECT_FALSE(cache.contains("f1"));
    EXPECT_TRUE(cache.contains("f2"));
    EXPECT_TRUE(cache.contains("f3"));
    cache.invalidate("f2");
    cache.invalidate("unknown");
    EXPECT_EQ(cache.count(), 1);

    auto events = sink->events();
    ASSERT_EQ(events.size(), 3u); // only calls with a logger record
    EXPECT_EQ(events[0].module, "ui.preview");
    EXPECT_EQ(events[0].event, "preview.switch_timing");
    EXPECT_EQ(events[0].fields.at("cacheHit"), "false");
    EXPECT_EQ(events[0].fields.at("blocks"), "2");
    EXPECT_EQ(events[1].fields.at("cacheHit"), "true");
    EXPECT_TRUE(events[1].fields.at("elapsedMs").contains(QRegularExpression("^\\d+\\.\\d\\d$")));
    EXPECT_EQ(events[2].fields.at("blocks"), "1");
    EXPECT_EQ(FilePreviewCache(0).capacity(), 1);
    EXPECT_EQ(FilePreviewCache(-5).capacity(), 1);
}

TEST(FilePreviewCache, BoundedInBytesKeepsTheNewestEntry) {
    FilePreviewCache cache(64, 1000);
    cache.loadOrParse("a", "a.txt", "1", [] { return QString(200, 'a'); });
    cache.loadOrParse("b", "b.txt", "1", [] { return QString(200, 'b'); });
    EXPECT_EQ(cache.count(), 2);
    cache.loadOrParse("c", "c.txt", "1", [] { return QString(5000, 'c'); });
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(cache.contains("c"));
}

TEST(FilePreviewCache, LoadsRunOutsideTheLock) {
    FilePreviewCache cache(8);
    std::atomic<bool> inSlowLoad{false}, release{false};
    std::thread slow([&] {
        cache.loadOrParse("slow", "s.txt", "1", [&] {
            inSlowLoad = true;
            while (!release) {
                std::this_thread::yield();
            }
            return QString("s");
        });
    });
    while (!inSlowLoad) {
        std::this_thread::yield();
    }
    // Another file loads while the first load is still running.
    EXPECT_EQ(cache.loadOrParse("fast", "f.txt", "1", [] { return QString("f"); }).entry.source, "f");
    release = true;
    slow.join();
    EXPECT_EQ(cache.count(), 2);
}

TEST(FileNavigationHistory, MovesLikeABrowser) {
    FileNavigationHistory h(3);
    EXPECT_FALSE(h.canGoBack());
    EXPECT_FALSE(h.goForward());
    h.visit("  ");
    EXPECT_EQ(h.index, -1);
    h.visit(" a ");
    h.visit("a");
    h.visit("b");
    h.visit("c");
    EXPECT_EQ(h.entries, (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(h.goBack(), "b");
    EXPECT_EQ(h.goBack(), "a");
    EXPECT_FALSE(h.goBack());
    EXPECT_EQ(h.goForward(), "b");
    h.visit("d"); // drops "c"
    EXPECT_EQ(h.entries, (std::vector<QString>{"a", "b", "d"}));
    EXPECT_FALSE(h.canGoForward());
    h.visit("e"); // over the limit: oldest goes
    EXPECT_EQ(h.entries, (std::vector<QString>{"b", "d", "e"}));
    EXPECT_EQ(h.index, 2);
    EXPECT_TRUE(h.canGoBack());
}

TEST(HtmlPreviewViewportPolicy, ZoomAndMetricsTable) {
    using P = HtmlPreviewViewportMode;
    EXPECT_EQ(HtmlPreviewViewportPolicy::clampZoom(0.2), 0.5);
    EXPECT_EQ(HtmlPreviewViewportPolicy::clampZoom(0.5), 0.5);
    EXPECT_EQ(HtmlPreviewViewportPolicy::clampZoom(1.234), 1.23);
    EXPECT_EQ(HtmlPreviewViewportPolicy::clampZoom(1.235), 1.24);
    EXPECT_EQ(HtmlPreviewViewportPolicy::clampZoom(7), 2);
    struct Case {
        P mode;
        double w, h, zoom;
        HtmlViewportMetrics expected;
    } cases[] = {
        {P::responsive, 800, 600, 1, {800, 600, 1, 100}},
        {P::responsive, 100, 50, 1.5, {160, 160, 1.5, 150}},
        {P::fixedAspect, 1440, 500, 1, {1440, 900, 1, 100}},
        {P::fixedAspect, 720, 500, 1, {720, 450, 0.5, 50}},
        {P::fixedAspect, 160, 500, 0.5, {160, 160, 0.25, 25}},
        {P::fixedAspect, 1000, 500, 1.1, {1000, 625, 0.764, 76}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlPreviewViewportPolicy::resolve(c.mode, c.w, c.h, c.zoom), c.expected) << c.w;
    }
}

TEST(HtmlPreviewViewportPolicy, NonFiniteInputsStayFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto mode : allCases<HtmlPreviewViewportMode>()) {
        for (double bad : {nan, inf, -inf}) {
            auto m = HtmlPreviewViewportPolicy::resolve(mode, bad, bad, bad, bad, bad);
            EXPECT_TRUE(std::isfinite(m.width) && std::isfinite(m.height) && std::isfinite(m.pageZoom));
            EXPECT_GE(m.displayZoomPercent, 25);
            EXPECT_LE(m.displayZoomPercent, 200);
        }
    }
    EXPECT_EQ(fromRawValue<HtmlPreviewViewportMode>("fixedAspect"), HtmlPreviewViewportMode::fixedAspect);
}

TEST(PreviewSourceReader, CapsLargeFilesAndRefusesBinary) {
    mirel::testing::TempDir dir;
    auto path = [&](const char* n) { return QString::fromStdString((dir / n).string()); };
    mirel::testing::writeFile(dir / "small.txt", "héllo");
    mirel::testing::writeFile(dir / "bin.dat", std::string("PNG\0\1\2", 6));
    std::string big;
    for (int i = 0; i < 1000; ++i) {
        big += "日本語";
    }
    mirel::testing::writeFile(dir / "big.txt", big);

    auto s = PreviewSourceReader::read(path("small.txt"));
    EXPECT_EQ(s.text, QStringLiteral("héllo"));
    EXPECT_FALSE(s.truncated);
    auto b = PreviewSourceReader::read(path("bin.dat"));
    EXPECT_TRUE(b.binary);
    EXPECT_TRUE(b.text.isEmpty());
    auto t = PreviewSourceReader::read(path("big.txt"), 100); // cuts inside a 3-byte character
    EXPECT_TRUE(t.truncated);
    EXPECT_FALSE(t.text.contains(QChar::ReplacementCharacter));
    EXPECT_LE(t.text.toUtf8().size(), 100);
    EXPECT_THROW(PreviewSourceReader::read(path("missing")), std::runtime_error);
}

// A pipe without a writer, a folder and an endless device, directly or
// through a link, come back at once with nothing read.
TEST(PreviewSourceReader, ReadsNothingButRegularFiles) {
    mirel::testing::TempDir dir;
    auto path = [&](const char* n) { return QString::fromStdString((dir / n).string()); };
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.md");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.log");
    std::filesystem::create_symlink(dir / "pipe.txt", dir / "link.txt");
    for (const char* name : {"pipe.txt", "folder.md", "zero.log", "link.txt"}) {
        const PreviewSource s = PreviewSourceReader::read(path(name));
        EXPECT_TRUE(s.special) << name;
        EXPECT_TRUE(s.text.isEmpty()) << name;
        EXPECT_FALSE(s.binary) << name;
    }
    mirel::testing::writeFile(dir / "plain.txt", "x");
    std::filesystem::create_symlink(dir / "plain.txt", dir / "plain-link.txt");
    EXPECT_FALSE(PreviewSourceReader::read(path("plain-link.txt")).special);
    EXPECT_EQ(PreviewSourceReader::read(path("plain-link.txt")).text, QStringLiteral("x"));
}
