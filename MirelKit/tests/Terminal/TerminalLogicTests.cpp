#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QRegularExpression>

#include "Logging/InMemoryLogSink.h"
#include "TempDir.h"
#include "Terminal/TerminalImagePasteStore.h"
#include "Terminal/TerminalPathLinkResolver.h"
#include "Terminal/TerminalSessionStore.h"

using namespace mirel;

TEST(TerminalImagePasteStore, EscapesForPosixShells) {
    EXPECT_EQ(TerminalImagePasteStore::posixShellEscape("a b"), "'a b'");
    EXPECT_EQ(TerminalImagePasteStore::posixShellEscape("it's"), "'it'\\''s'");
    EXPECT_EQ(TerminalImagePasteStore::posixShellEscape(""), "''");
    EXPECT_TRUE(
        TerminalImagePasteStore::defaultCacheDirectory().toLocalFile().endsWith("/Mirel/terminal-paste/"));
}

TEST(TerminalImagePasteStore, WritesPrivateFilesAndPrunesOldOnes) {
    mirel::testing::TempDir dir;
    const auto folder = dir / "cache" / "terminal-paste";
    const QUrl folderURL = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    auto sink = std::make_shared<InMemoryLogSink>();

    mode_t old = ::umask(022);
    auto first = TerminalImagePasteStore::saveAndPrune("PNGDATA", folderURL, now, 86400, sink);
    ::umask(old);

    const QString path = first.fileURL.toLocalFile();
    EXPECT_TRUE(QFileInfo(path).fileName().contains(
        QRegularExpression(QString("^paste-%1-[0-9a-f-]{8}\\.png$").arg(now.toSecsSinceEpoch()))))
        << path.toStdString();
    EXPECT_EQ(first.shellEscapedPath, "'" + path + "'");
    struct stat st {};
    ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(mirel::testing::readFile(path.toStdString()), "PNGDATA");

    // Age three files: one just inside the time to live, one outside, one hidden.
    auto age = [&](const std::string& name, qint64 secondsBeforeNow) {
        mirel::testing::writeFile(folder / name, "x");
        struct utimbuf t {};
        t.actime = t.modtime = static_cast<time_t>(now.toSecsSinceEpoch() - secondsBeforeNow);
        ::utime((folder / name).c_str(), &t);
    };
    age("fresh.png", 86000);
    age("stale.png", 90000);
    age(".hidden.png", 90000);
    age("stale.txt", 90000);
    TerminalImagePasteStore::saveAndPrune("B", folderURL, now.addSecs(1), 86400, nullptr);
    const QStringList left =
        QDir(QString::fromStdString(folder.string())).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.contains("fresh.png"));
    EXPECT_FALSE(left.contains("stale.png"));
    EXPECT_TRUE(left.contains(".hidden.png"));
    EXPECT_TRUE(left.contains("stale.txt"));
    EXPECT_EQ(left.filter(QRegularExpression("^paste-")).size(), 2);

    auto events = sink->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].module, "ui.terminal");
    EXPECT_EQ(events[0].event, "terminal.image_paste.saved");
    EXPECT_EQ(events[0].fields.at("bytes"), "7");

    // A folder that cannot be created is an error.
    mirel::testing::writeFile(dir / "plainfile", "x");
    EXPECT_THROW(TerminalImagePasteStore::saveAndPrune(
                     "x", QUrl::fromLocalFile(QString::fromStdString((dir / "plainfile" / "sub").string())),
                     now, 86400),
                 std::runtime_error);
}

TEST(TerminalPathLinkResolver, TokensTable) {
    struct Case {
        const char* line;
        int column;
        const char* path; // nullptr: no token
        std::optional<int> lineNo, col;
    } cases[] = {
        {"error in src/f.txt:12:5 here", 12, "src/f.txt", 12, 5},
        {"src/f.txt:12", 0, "src/f.txt", 12, std::nullopt},
        {"(see ./a.md).", 6, "./a.md", std::nullopt, std::nullopt},
        {"open \"my file.txt\" now", 9, "my file.txt", std::nullopt, std::nullopt},
        {"at ~/notes/x.txt,", 5, "~/notes/x.txt", std::nullopt, std::nullopt},
        {"https://example.org/x", 3, nullptr, std::nullopt, std::nullopt},
        {"   ", 1, nullptr, std::nullopt, std::nullopt},
        {"abc", 10, nullptr, std::nullopt, std::nullopt},
        {"abc", -1, nullptr, std::nullopt, std::nullopt},
        {"f.txt:", 0, "f.txt", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = TerminalPathLinkResolver::tokenAt(QString::fromUtf8(c.line), c.column);
        if (!c.path) {
            EXPECT_FALSE(t) << c.line;
            continue;
        }
        ASSERT_TRUE(t) << c.line;
        EXPECT_EQ(t->path, QString::fromUtf8(c.path)) << c.line;
        EXPECT_EQ(t->line, c.lineNo) << c.line;
        EXPECT_EQ(t->column, c.col) << c.line;
    }
}

TEST(TerminalPathLinkResolver, ResolvesAgainstARealFolder) {
    mirel::testing::TempDir dir;
    mirel::testing::writeFile(dir / "work" / "f.txt", "x");
    mirel::testing::writeFile(dir / "home" / "notes.md", "x");
    std::filesystem::create_directories(dir / "work" / "sub");
    const QString work = QString::fromStdString((dir / "work").string());
    const QString home = QString::fromStdString((dir / "home").string());
    const auto probe = TerminalPathFileProbe::fileSystem();
    auto sink = std::make_shared<InMemoryLogSink>();
    auto resolve = [&](const char* line, int col) {
        return TerminalPathLinkResolver::resolve(QString::fromUtf8(line), col, QUrl::fromLocalFile(work),
                                                 home, probe, sink);
    };

    EXPECT_EQ(resolve("f.txt:12:5", 1),
              TerminalPathAction::openFile(QUrl::fromLocalFile(work + "/f.txt"), 12, 5));
    EXPECT_EQ(resolve("cd ./sub/../sub", 5),
              TerminalPathAction::revealDirectory(QUrl::fromLocalFile(work + "/sub")));
    EXPECT_EQ(resolve("~/notes.md", 2),
              TerminalPathAction::openFile(QUrl::fromLocalFile(home + "/notes.md"), {}, {}));
    EXPECT_EQ(resolve(("cat " + (dir / "work" / "f.txt").string()).c_str(), 6).kind,
              TerminalPathAction::Kind::openFile);
    EXPECT_EQ(resolve("missing.txt", 1), TerminalPathAction::none());

    auto events = sink->events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].event, "terminal.path_link.opened");
    EXPECT_EQ(events[0].fields.at("kind"), "file");
    EXPECT_EQ(events[0].fields.at("hasLine"), "true");
    EXPECT_EQ(events[1].fields.at("kind"), "dir");
    EXPECT_EQ(events[1].fields.at("hasLine"), "false");
    EXPECT_EQ(events[2].fields.at("hasLine"), "false");
    EXPECT_EQ(events[4].level, "DEBUG");
    EXPECT_EQ(events[4].event, "terminal.path_link.miss");
}

TEST(TerminalSessionStore, OpenSelectCloseAndTitles) {
    auto sink = std::make_shared<InMemoryLogSink>();
    int next = 0;
    TerminalSessionStore store({}, std::nullopt, true, sink, [&] { return QString("id%1").arg(++next); });
    EXPECT_EQ(store.nextSessionTitle("zsh"), "zsh");
    EXPECT_EQ(store.openSession("zsh", "proj"), "id1");
    EXPECT_FALSE(store.drawerCollapsed());
    EXPECT_EQ(store.nextSessionTitle("zsh"), "zsh 2");
    store.openSession("zsh 2", "proj");
    store.openSession("zsh 4", "proj");
    EXPECT_EQ(store.nextSessionTitle("zsh"), "zsh 3");
    EXPECT_EQ(store.activeID(), "id3");

    store.setDrawerCollapsed(true);
    store.select("nope");
    EXPECT_TRUE(store.drawerCollapsed());
    store.select("id1");
    EXPECT_EQ(store.activeID(), "id1");
    EXPECT_FALSE(store.drawerCollapsed());

    store.closeSession("id2"); // not active: active stays
    EXPECT_EQ(store.activeID(), "id1");
    store.closeSession("id1"); // active: the last one left takes over
    EXPECT_EQ(store.activeID(), "id3");
    store.closeSession("unknown");
    store.closeSession("id3");
    EXPECT_FALSE(store.activeID());
    EXPECT_TRUE(store.sessions().empty());

    auto events = sink->events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].module, "terminal");
    EXPECT_EQ(events[0].event, "session_started");
    EXPECT_EQ(events[0].fields.at("cwd_name"), "proj");
    EXPECT_EQ(events[3].event, "session_closed");
    EXPECT_EQ(events[3].fields.at("id"), "id2");
    auto def = TerminalSessionStore::makeDefault(nullptr);
    EXPECT_TRUE(def->drawerCollapsed());
    EXPECT_NE(def->openSession("a", "b"), def->openSession("a", "b"));
}
