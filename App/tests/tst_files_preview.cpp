// The workspace files in the real window, on a real folder: the file tree
// (listing, expanding, filtering, a file created on disk showing up), the
// preview stage (each kind, large and binary files, back and forward,
// reload), the open-file tabs and the quick-search panel, with screenshots
// of each in light and dark.
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "AppHarness.h"
#include "MirelTokens.h"
#include "TestImages.h"
#include "Views/HighlightedCode.h"
#include "Views/PreviewStageModel.h"
#include "Views/RichTextEscape.h"
#include "Workspace/WorkspaceDiskScanner.h"

using namespace mirel;
using namespace mirel::app;
namespace fs = std::filesystem;

namespace {

// The app offline (nothing here needs an engine) in the IDE layout, with a
// workspace folder "proj" in its HOME:
//   proj/README.md  notes.txt  page.html  logo.png  data.bin  big.log (5 MiB)
//   proj/src/main.py  proj/src/util.py  proj/.git/HEAD  proj/node_modules/x.js
//   proj/pipe.txt (a named pipe)
struct FilesWindow {
    explicit FilesWindow(testing::AppHarness::Options o = options()) : app(std::move(o)) {
        const fs::path proj = app.home() / "proj";
        testing::writeFile(proj / "README.md", "# Mirel\n\nA *workspace* for bots.\n\n- one\n- two\n");
        testing::writeFile(proj / "notes.txt", "一、开始\nFirst line of notes.\n\nSecond paragraph.\n");
        testing::writeFile(proj / "page.html", "<html><body><h1>Hi</h1></body></html>\n");
        testing::writeFile(proj / "logo.png", testing::pngBytes(QColor("#2563EB"), {40, 24}).toStdString());
        testing::writeFile(proj / "data.bin", std::string("\x01\x02\x00\x03binary", 10));
        testing::writeFile(proj / "big.log", std::string(5 * 1024 * 1024, 'x'));
        testing::writeFile(proj / "src" / "main.py", "def main():\n    # greet\n    return \"hi\" + 42\n");
        testing::writeFile(proj / "src" / "util.py", "x = 1\n");
        testing::writeFile(proj / ".git" / "HEAD", "ref: main\n");
        testing::writeFile(proj / "node_modules" / "x.js", "1\n");
        // A pipe no one writes to: a preview that opened it to read would
        // wait for ever.
        if (::mkfifo((proj / "pipe.txt").c_str(), 0600) != 0) {
            qWarning() << "mkfifo failed";
        }
        projPath = QString::fromStdString(proj.string());
    }
    ~FilesWindow() {
        design::MirelTokensQml::shared()->setAppearanceOverride(design::MirelTokensQml::FollowSystem);
    }

    static testing::AppHarness::Options options() {
        testing::AppHarness::Options o;
        o.engine = std::nullopt;
        o.env["MIREL_FORCE_MODE"] = "ide";
        return o;
    }

    // Starts the window and adds the folder as a workspace; true once its
    // root is listed in the tree.
    bool start() {
        if (!app.start()) {
            qWarning() << app.failure();
            return false;
        }
        app.session().workspaces()->ingestWorkspace(projPath, false);
        rootID = WorkspaceDiskScanner::rootID(projPath);
        return ui().waitForItem(fileRow("README.md")) != nullptr;
    }

    testing::WindowDriver& ui() { return app.ui(); }
    AppSession& session() { return app.session(); }
    WorkspaceArea& area() { return *app.session().workspaces(); }
    FilesArea& files() { return *app.session().files(); }
    QString path(const QString& relative) const { return projPath + "/" + relative; }
    QString fileID(const QString& relative) const { return "file:" + path(relative); }
    QString fileRow(const QString& relative) const { return "tree." + fileID(relative); }
    QString folderRow(const QString& relative) const { return "tree.dir:" + path(relative); }

    // The centre column's stage and its model.
    QQuickItem* stageView() {
        for (QQuickItem* item : ui().all(QStringLiteral("panel.preview.stage"))) {
            if (item->property("fillsWindow").toBool()) {
                return item;
            }
        }
        return nullptr;
    }
    PreviewStageModel* stage() {
        QQuickItem* view = stageView();
        return view ? view->property("stage").value<PreviewStageModel*>() : nullptr;
    }
    // Clicks the file's tree row and waits until the centre stage shows it.
    bool open(const QString& relative, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!ui().click(fileRow(relative))) {
            qWarning() << "no row for" << relative;
            return false;
        }
        return waitShown(fileID(relative), timeout);
    }
    bool waitShown(const QString& id, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return testing::WindowDriver::waitUntil(
            [&] {
                PreviewStageModel* s = stage();
                return s && s->loadedID() == id && !s->loading();
            },
            timeout);
    }
    bool expand(const QString& relative) {
        return ui().click(folderRow(relative)) && ui().waitForItem("tree.dir:" + path(relative)) &&
               testing::WindowDriver::waitUntil(
                   [&] { return area().expandedIDs().contains("dir:" + path(relative)); });
    }
    QStringList rowNames() {
        QStringList names;
        QQuickItem* list = ui().find(QStringLiteral("tree.list"));
        if (!list) {
            return names;
        }
        const QVariant model = list->property("model");
        auto* rows = model.value<QAbstractItemModel*>();
        for (int i = 0; rows && i < rows->rowCount(); ++i) {
            names << rows->data(rows->index(i, 0), Qt::DisplayRole).toString();
        }
        return names;
    }
    void setDark(bool dark) {
        design::MirelTokensQml::shared()->setAppearanceOverride(dark ? design::MirelTokensQml::ForceDark
                                                                     : design::MirelTokensQml::ForceLight);
        ui().settle();
    }
    // The window as <name>-light.png and <name>-dark.png under
    // $MIREL_SCREENSHOT_DIR, then light again.
    void shootLightAndDark(const QString& name) {
        for (bool dark : {false, true}) {
            setDark(dark);
            ui().screenshot(name + (dark ? "-dark" : "-light"));
        }
        setDark(false);
    }

    testing::AppHarness app;
    QString projPath;
    QString rootID;
};

} // namespace

class FilesPreviewTest : public QObject {
    Q_OBJECT
public:
    // Before the application exists, as the app's entry does: the live HTML
    // view's web engine shares the window's graphics contexts.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private Q_SLOTS:
    // The tree lists the root's first level, lists a folder when it is
    // opened, hides the ignored names while filtering and shows a file made
    // on disk once the watcher has settled.
    void treeListsExpandsFiltersAndWatches() {
        FilesWindow h;
        QVERIFY(h.start());
        QVERIFY(h.ui().find("tree." + h.rootID));
        QVERIFY(h.ui().find(h.folderRow("src")));
        QVERIFY(h.ui().find(h.folderRow(".git")));
        QVERIFY(!h.ui().find(h.fileRow("src/main.py")));

        QVERIFY(h.expand("src"));
        QVERIFY(h.ui().waitForItem(h.fileRow("src/main.py")));
        QCOMPARE(h.ui().find(h.fileRow("src/main.py"))->property("depth").toInt(), 2);

        // A filter keeps the matches and the folders leading to them; the
        // ignored folders go even when their names match.
        QQuickItem* search = h.ui().find(QStringLiteral("tree.search"));
        QVERIFY(search);
        QVERIFY(h.ui().typeInto(search->property("input").value<QQuickItem*>(), QStringLiteral("i")));
        QVERIFY(testing::WindowDriver::waitUntil([&] { return h.rowNames().contains("main.py"); }));
        QVERIFY(!h.rowNames().contains(".git"));
        QVERIFY(!h.rowNames().contains("node_modules"));
        QVERIFY(h.rowNames().contains("util.py"));
        h.ui().type(QStringLiteral("n.p"));
        QVERIFY(testing::WindowDriver::waitUntil([&] {
            return h.rowNames() == QStringList{"proj", "src", "main.py"};
        }));
        for (int i = 0; i < 4; ++i) {
            h.ui().key(Qt::Key_Backspace);
        }
        QVERIFY(testing::WindowDriver::waitUntil([&] { return h.rowNames().contains(".git"); }));

        // Made on disk: listed again after the watcher's debounce.
        testing::writeFile(fs::path(h.path("src/added.py").toStdString()), "y = 2\n");
        QVERIFY(h.ui().waitForItem(h.fileRow("src/added.py"), std::chrono::seconds(10)));
    }

    // Each kind of file shows in its own view; large files show their head
    // and say so, binary files say so; source mode shows any file's text.
    void selectingFilesShowsEachPreviewKind_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("view");
        QTest::newRow("markdown") << "README.md"
                                  << "markdown"
                                  << "preview.markdown";
        QTest::newRow("plain text") << "notes.txt"
                                    << "plainText"
                                    << "preview.plainText";
        QTest::newRow("source") << "src/main.py"
                                << "source"
                                << "preview.code";
        QTest::newRow("image") << "logo.png"
                               << "image"
                               << "preview.image";
        QTest::newRow("html live") << "page.html"
                                   << "htmlWeb"
                                   << "preview.html.container";
        QTest::newRow("binary") << "data.bin"
                                << "source"
                                << "preview.binary";
        QTest::newRow("large") << "big.log"
                               << "source"
                               << "preview.code";
        QTest::newRow("pipe") << "pipe.txt"
                              << "plainText"
                              << "preview.special";
    }
    void selectingFilesShowsEachPreviewKind() {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, view);
        FilesWindow h;
        QVERIFY(h.start());
        if (file.startsWith("src/")) {
            QVERIFY(h.expand("src"));
            QVERIFY(h.ui().waitForItem(h.fileRow(file)));
        }
        QVERIFY(h.open(file));
        PreviewStageModel* stage = h.stage();
        QCOMPARE(stage->kind(), kind);
        QVERIFY(h.ui().waitForItem(view));
        // The path label's parts keep the blanks beside each slash.
        QCOMPARE(h.ui().find(QStringLiteral("preview.breadcrumbs"))->property("text").toString(),
                 "proj  /  " + QString(file).replace("/", "  /  "));
        if (kind == "htmlWeb") {
            // The live page, from the file's own folder.
            QQuickItem* html = h.ui().find(view);
            QVERIFY(testing::WindowDriver::waitUntilBusy(
                [&] { return html->property("loadCount").toInt() >= 1; }, std::chrono::seconds(20)));
            QCOMPARE(html->property("pageUrl").toUrl().scheme(), QStringLiteral("mirel-preview"));
            QCOMPARE(html->property("filePath").toString(), h.path(file));
        }
        if (kind == "image") {
            QQuickItem* image = h.ui().find(view);
            QVERIFY(testing::WindowDriver::waitUntil(
                [&] { return h.ui().find(QStringLiteral("preview.image.size")) != nullptr; }));
            QCOMPARE(h.ui().find(QStringLiteral("preview.image.size"))->property("text").toString(),
                     QStringLiteral("40 × 24"));
            Q_UNUSED(image);
        }
        if (file == "src/main.py") {
            QVERIFY(stage->lines()->highlighted());
            QCOMPARE(stage->lines()->count(), 4);
            QVERIFY(stage->lines()->lineMarkup(0).contains("def"));
        }
        if (file == "big.log") {
            // Read through the capped reader: the head only, and a notice.
            QVERIFY(stage->truncated());
            QCOMPARE(stage->source().size(), qsizetype(PreviewSourceReader::kDefaultMaxBytes));
            QVERIFY(h.ui().find(QStringLiteral("preview.truncated")));
        } else {
            QVERIFY(!h.ui().find(QStringLiteral("preview.truncated")));
        }
        if (file == "data.bin") {
            QVERIFY(stage->binary());
            QVERIFY(stage->source().isEmpty());
        }
        h.shootLightAndDark(QStringLiteral("preview-") + QString(QTest::currentDataTag()).replace(' ', '-'));

        // Source mode: the text in the code font, whatever the kind.
        QVERIFY(h.ui().click(QStringLiteral("preview.mode.source")));
        QCOMPARE(h.files().previewMode(), PreviewMode::source);
        if (file == "pipe.txt") {
            QVERIFY(h.ui().waitForItem(QStringLiteral("preview.special")));
        } else if (kind == "image" || file == "data.bin") {
            QVERIFY(h.ui().waitForItem(QStringLiteral("preview.binary")));
        } else {
            QVERIFY(h.ui().waitForItem(QStringLiteral("preview.code")));
        }
    }

    // A long Markdown document or source file builds only the rows in sight.
    void longFilesBuildOnlyWhatIsInSight() {
        FilesWindow h;
        std::string md;
        std::string code;
        for (int i = 0; i < 3000; ++i) {
            md += "## Part " + std::to_string(i) + "\n\nParagraph " + std::to_string(i) + ".\n\n";
            code += "let value" + std::to_string(i) + " = " + std::to_string(i) + " // note\n";
        }
        testing::writeFile(fs::path(h.projPath.toStdString()) / "long.md", md);
        testing::writeFile(fs::path(h.projPath.toStdString()) / "long.swift", code);
        QVERIFY(h.start());
        QVERIFY(h.open("long.md"));
        QVERIFY(h.ui().waitForItem(QStringLiteral("preview.markdown")));
        const qsizetype built = h.ui().all(QStringLiteral("preview.markdown")).size();
        QVERIFY2(built > 0 && built < 200, qPrintable(QString::number(built)));
        QVERIFY(h.open("long.swift"));
        QQuickItem* list = h.ui().waitForItem(QStringLiteral("preview.code"));
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), 3001);
        auto* content = list->property("contentItem").value<QQuickItem*>();
        QVERIFY(content && content->childItems().size() < 200);
    }

    // Whether the list view's last row has been made and ends in sight
    // (within a few pixels: a cut code block's last part settles its height
    // a little after the jump).
    static bool lastRowInSight(QQuickItem* page) {
        QQuickItem* last = nullptr;
        const int count = page->property("count").toInt();
        QMetaObject::invokeMethod(page, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, count - 1));
        const qreal top = page->property("contentY").toReal();
        return last && last->y() + last->height() <= top + page->height() + 3 && last->y() + last->height() > top;
    }

    // A Markdown file that is one long list (or task list) makes only the
    // items in sight, numbers the items of later rows on from the earlier
    // ones, and takes memory in proportion to what is shown, not to the file.
    void aLongListBuildsOnlyTheItemsInSight() {
        const struct {
            const char* name;
            const char* line; // the item's Markdown, before its number
            const char* made; // the object name of each item made
            QString lastMarker;
        } cases[] = {{"bullets.md", "- item ", "preview.markdown.listMarker", QStringLiteral("\u2022")},
                     {"ordered.md", "1. item ", "preview.markdown.listMarker", QStringLiteral("100000.")},
                     {"tasks.md", "- [x] task ", "preview.markdown.task", QString()}};
        FilesWindow h;
        for (const auto& c : cases) {
            std::string md;
            for (int i = 1; i <= 100000; ++i) {
                md += c.line + std::to_string(i) + "\n";
            }
            testing::writeFile(fs::path(h.projPath.toStdString()) / c.name, md);
        }
        QVERIFY(h.start());
        const auto residentMiB = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            const QList<QByteArray> fields =
                statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ') : QList<QByteArray>{};
            return fields.size() > 1 ? fields[1].toLongLong() * 4096 / (1024 * 1024) : 0;
        };
        const qint64 before = residentMiB();
        for (const auto& c : cases) {
            QVERIFY(h.open(c.name));
            QQuickItem* page = h.ui().waitForItem(QStringLiteral("preview.markdownPage"));
            QVERIFY(page);
            h.ui().settle();
            const qsizetype made = h.ui().all(QString::fromLatin1(c.made)).size();
            QVERIFY2(made > 0 && made < 400, qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(made)));
            QVERIFY(QMetaObject::invokeMethod(page, "positionViewAtEnd"));
            h.ui().settle();
            // Rows built after the jump keep the view at its end.
            QVERIFY2(lastRowInSight(page), c.name);
            const QList<QQuickItem*> items = h.ui().all(QString::fromLatin1(c.made));
            QVERIFY2(items.size() < 400, qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(items.size())));
            if (!c.lastMarker.isEmpty()) {
                QStringList markers;
                for (QQuickItem* item : items) {
                    markers << item->property("text").toString();
                    // Every number stays in the one column all runs share.
                    QVERIFY2(item->implicitWidth() <= item->width() + 0.5, qPrintable(markers.last()));
                    QCOMPARE(item->width(), items[0]->width());
                }
                QVERIFY2(markers.contains(c.lastMarker), qPrintable(markers.join(' ')));
            }
            if (QByteArray(c.name) == "ordered.md") {
                h.shootLightAndDark(QStringLiteral("preview-long-list"));
            }
        }
        // Each file is 1.2 MB; drawn whole, one of them took gigabytes.
        const qint64 grown = residentMiB() - before;
        QVERIFY2(grown < 600, qPrintable(QStringLiteral("%1 MiB").arg(grown)));
    }

    // Large files of other shapes (one paragraph, one code block, one table,
    // many headings, plain text in one paragraph or many) open without
    // laying out a huge text at once: few text items are made and none of
    // them holds more than a few thousand characters, memory grows with
    // what is shown, and the file's first and last words are both there,
    // at the top and once the view is at its end. A long code block's copy
    // button still copies all of it.
    void largeFilesOfAnyShapeBuildOnlyWhatIsInSight() {
        const auto fill = [](std::string text, const std::function<std::string(int)>& line) {
            // Just under the 4 MiB the preview reads of a file.
            for (int i = 0; text.size() < 4 * 1024 * 1024 - 4096; ++i) {
                text += line(i);
            }
            return text + " lastword";
        };
        const auto sentence = [](int i) {
            return "word" + std::to_string(i) + " and more words of a sentence ";
        };
        const std::string code =
            fill("firstword = 1\n", [](int i) { return "total += step(" + std::to_string(i) + ")\n"; });
        const struct {
            const char* name;
            std::string text;
            const char* page;
        } cases[] = {
            {"paragraph.md", fill("firstword ", [&](int i) { return sentence(i) + "\n"; }),
             "preview.markdownPage"},
            {"one-line.md", fill("firstword ", sentence), "preview.markdownPage"},
            {"quote.md", fill("> firstword ", [&](int i) { return "> " + sentence(i) + "\n"; }),
             "preview.markdownPage"},
            {"code.md", "```python\n" + code + "\n```\n", "preview.markdownPage"},
            {"minified.md", "```js\n" + fill("firstword ", sentence) + "\n```\n", "preview.markdownPage"},
            {"table.md",
             fill("| firstword | b |\n|---|---|\n",
                  [](int i) { return "| " + std::to_string(i) + " | x |\n"; }) +
                 " |",
             "preview.markdownPage"},
            {"headings.md",
             fill("# firstword\n", [](int i) { return "## Heading " + std::to_string(i) + "\n"; }),
             "preview.markdownPage"},
            {"plain.txt",
             fill("firstword ", [&](int i) { return sentence(i) + (i % 9 == 8 ? "\n\n" : "\n"); }),
             "preview.plainText"},
            {"one-paragraph.txt", fill("firstword ", sentence), "preview.plainText"},
        };
        FilesWindow h;
        for (const auto& c : cases) {
            testing::writeFile(fs::path(h.projPath.toStdString()) / c.name, c.text);
        }
        QVERIFY(h.start());
        const auto residentMiB = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            const QList<QByteArray> fields =
                statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ') : QList<QByteArray>{};
            return fields.size() > 1 ? fields[1].toLongLong() * 4096 / (1024 * 1024) : 0;
        };
        // The text items under the page and what they show.
        const auto texts = [](QQuickItem* page) {
            QStringList out;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item->inherits("QQuickTextEdit") && item->isVisible()) {
                    QString text;
                    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                              Q_ARG(int, item->property("length").toInt()));
                    out << withoutBreakPoints(text);
                }
                for (QQuickItem* child : item->childItems()) {
                    walk(child);
                }
            };
            walk(page);
            return out;
        };
        const qint64 before = residentMiB();
        // Reading and cutting 4 MiB takes far longer in a sanitizer build, which
        // unwinds every allocation: the waits allow for it.
        constexpr std::chrono::seconds kLargeFileWait{120};
        for (const auto& c : cases) {
            QVERIFY(h.open(c.name, kLargeFileWait));
            QQuickItem* page = h.ui().waitForItem(QString::fromLatin1(c.page), kLargeFileWait);
            QVERIFY(page);
            h.ui().settle();
            for (const char* place : {"top", "end"}) {
                if (QByteArray(place) == "end") {
                    QVERIFY(QMetaObject::invokeMethod(page, "positionViewAtEnd"));
                    h.ui().settle();
                    QVERIFY2(lastRowInSight(page), c.name);
                }
                const QStringList shown = texts(page);
                qsizetype longest = 0;
                for (const QString& t : shown) {
                    longest = std::max(longest, t.size());
                }
                const QString what = QStringLiteral("%1 at its %2: %3 texts, the longest %4 characters")
                                         .arg(c.name, place)
                                         .arg(shown.size())
                                         .arg(longest);
                QVERIFY2(!shown.isEmpty() && shown.size() < 400 && longest < 8000, qPrintable(what));
                const QString word =
                    QByteArray(place) == "top" ? QStringLiteral("firstword") : QStringLiteral("lastword");
                QVERIFY2(shown.join('\n').contains(word), qPrintable(what));
            }
            if (QByteArray(c.name) == "code.md") {
                QVERIFY(QMetaObject::invokeMethod(page, "positionViewAtBeginning"));
                h.ui().settle();
                const auto copyButtons = h.ui().all(QStringLiteral("code.block.copy"));
                QVERIFY(!copyButtons.isEmpty());
                QVERIFY(h.ui().click(copyButtons.first()));
                QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(code));
                h.shootLightAndDark(QStringLiteral("preview-long-code"));
            }
            if (QByteArray(c.name) == "one-line.md" || QByteArray(c.name) == "one-paragraph.txt") {
                h.shootLightAndDark(QStringLiteral("preview-long-paragraph-") +
                                    QString::fromLatin1(c.name).section('.', 1));
            }
            if (QByteArray(c.name) == "minified.md") {
                // The parts of one block scroll sideways together.
                QVERIFY(QMetaObject::invokeMethod(page, "positionViewAtBeginning"));
                h.ui().settle();
                const auto parts = h.ui().all(QStringLiteral("code.block.scroll"));
                QVERIFY2(parts.size() > 1, qPrintable(QString::number(parts.size())));
                parts.first()->setProperty("contentX", 300);
                h.ui().settle();
                for (QQuickItem* part : h.ui().all(QStringLiteral("code.block.scroll"))) {
                    QCOMPARE(part->property("contentX").toReal(), 300.0);
                }
                // A part made later, after a jump down the block, is scrolled alike.
                QVERIFY(
                    QMetaObject::invokeMethod(page, "positionViewAtIndex", Q_ARG(int, 40), Q_ARG(int, 0)));
                h.ui().settle();
                for (QQuickItem* part : h.ui().all(QStringLiteral("code.block.scroll"))) {
                    QCOMPARE(part->property("contentX").toReal(), 300.0);
                }
            }
            if (QByteArray(c.name) == "table.md") {
                QVERIFY(QMetaObject::invokeMethod(page, "positionViewAtIndex", Q_ARG(int, 3), Q_ARG(int, 0)));
                h.ui().settle();
                h.shootLightAndDark(QStringLiteral("preview-long-table"));
            }
            h.session().tabs()->closeFile(h.fileID(c.name));
            h.ui().settle();
        }
        // Nine files of 4 MiB; laid out whole, one of them alone took gigabytes.
        const qint64 grown = residentMiB() - before;
        QVERIFY2(grown < 800, qPrintable(QStringLiteral("%1 MiB").arg(grown)));
    }

    // The parts of a long block read as the whole block does: a code
    // block's string that runs on past a cut keeps its colour in the next
    // part, where coloured afresh its inside would read as code; a bold run
    // longer than a part shows bold in every part, without its marks.
    void cutBlocksReadAsTheWholeBlock() {
        // Parts end at 6,000 characters: five long lines, then a string
        // opened in the first part and closed in the second.
        std::string code;
        for (int i = 0; i < 5; ++i) {
            code += "x" + std::to_string(i) + " = 1 # " + std::string(980, 'p') + "\n";
        }
        code += "text = \"opened in the first part\n";
        for (int i = 0; i < 3; ++i) {
            std::string line = "return " + std::to_string(i) + " # inside the string";
            while (line.size() < 980) {
                line += " word";
            }
            code += line + "\n";
        }
        code += "closed\"\nif x: pass\n";
        std::string bold = "**";
        for (int i = 0; i < 300; ++i) {
            bold += "bold words, " + std::to_string(i) + " of them, ";
        }
        bold += "the end**\n";
        FilesWindow h;
        testing::writeFile(fs::path(h.projPath.toStdString()) / "cut.md", "```python\n" + code + "```\n");
        testing::writeFile(fs::path(h.projPath.toStdString()) / "bold.md", bold);
        QVERIFY(h.start());
        QVERIFY(h.open("cut.md"));
        QVERIFY(h.ui().waitForItem(QStringLiteral("preview.markdownPage")));
        h.ui().settle();
        // The colour of each word of the code as drawn, over all its parts.
        const auto colors = [&] {
            QMap<QString, QSet<QString>> out;
            bool allDocuments = true;
            for (QQuickItem* item : h.ui().all(QStringLiteral("code.block.text"))) {
                auto* document = item->property("textDocument").value<QQuickTextDocument*>();
                if (!document || !document->textDocument()) {
                    allDocuments = false;
                    continue;
                }
                for (QTextBlock b = document->textDocument()->begin(); b.isValid(); b = b.next()) {
                    for (auto it = b.begin(); !it.atEnd(); ++it) {
                        const QString color =
                            it.fragment().charFormat().foreground().color().name(QColor::HexArgb);
                        static const QRegularExpression notWord(QStringLiteral("\\W+"));
                        for (const QString& word : it.fragment().text().split(notWord, Qt::SkipEmptyParts)) {
                            out[word].insert(color);
                        }
                    }
                }
            }
            if (!allDocuments) {
                out[QStringLiteral("<no document>")].insert({});
            }
            return out;
        };
        const auto shown = colors();
        QVERIFY(!shown.contains(QStringLiteral("<no document>")));
        QVERIFY2(h.ui().all(QStringLiteral("code.block.text")).size() > 1, "the block is not cut");
        const auto light = design::MirelAppearance::light;
        const QString plain =
            HighlightedCode::colorFor(CodeTokenKind::string).resolve(light).name(QColor::HexArgb);
        const QString keyword =
            HighlightedCode::colorFor(CodeTokenKind::keyword).resolve(light).name(QColor::HexArgb);
        for (const QString& inside :
             {QStringLiteral("return"), QStringLiteral("inside"), QStringLiteral("closed")}) {
            QVERIFY2(shown.value(inside) == QSet<QString>{plain},
                     qPrintable(inside + ": " + QStringList(shown.value(inside).values()).join(',')));
        }
        QVERIFY2(shown.value(QStringLiteral("if")) == QSet<QString>{keyword}, "the code after the string");
        h.shootLightAndDark(QStringLiteral("preview-cut-code"));

        QVERIFY(h.open("bold.md"));
        QQuickItem* page = h.ui().waitForItem(QStringLiteral("preview.markdownPage"));
        QVERIFY(page);
        h.ui().settle();
        for (const char* place : {"top", "end"}) {
            if (QByteArray(place) == "end") {
                QVERIFY(QMetaObject::invokeMethod(page, "positionViewAtEnd"));
                h.ui().settle();
            }
            QStringList notBold;
            int parts = 0;
            for (QQuickItem* item : h.ui().all(QStringLiteral("markdown.inline.text"))) {
                auto* document = item->property("textDocument").value<QQuickTextDocument*>();
                if (!page->isAncestorOf(item) || !item->isVisible() || !document) {
                    continue;
                }
                ++parts;
                for (QTextBlock b = document->textDocument()->begin(); b.isValid(); b = b.next()) {
                    for (auto it = b.begin(); !it.atEnd(); ++it) {
                        const QString text = withoutBreakPoints(it.fragment().text()).trimmed();
                        if (!text.isEmpty() &&
                            (it.fragment().charFormat().fontWeight() < QFont::Bold || text.contains("**"))) {
                            notBold << text.left(40);
                        }
                    }
                }
            }
            QVERIFY2(parts > 1, qPrintable(QStringLiteral("%1: %2 parts").arg(place).arg(parts)));
            QVERIFY2(notBold.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(place, notBold.join(" | "))));
        }
        QVERIFY(QMetaObject::invokeMethod(page, "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 0)));
        h.ui().settle();
        h.shootLightAndDark(QStringLiteral("preview-cut-bold"));
    }

    // A file opened while the mode is source puts it back to rendered,
    // unless the file is itself shown as source code.
    void openingAFileResetsTheModeUnlessItIsSource() {
        FilesWindow h;
        QVERIFY(h.start());
        QVERIFY(h.open("README.md"));
        h.files().setPreviewMode(PreviewMode::source);
        QVERIFY(h.open("big.log"));
        QCOMPARE(h.files().previewMode(), PreviewMode::source);
        QVERIFY(h.open("notes.txt"));
        QCOMPARE(h.files().previewMode(), PreviewMode::rendered);
    }

    // Back and forward walk the files shown, without cutting off the
    // forward entries; reload reads the file again.
    void backAndForwardWalkTheHistory() {
        FilesWindow h;
        QVERIFY(h.start());
        QVERIFY(h.open("README.md"));
        QQuickItem* back = h.ui().find(QStringLiteral("preview.nav.back"));
        QQuickItem* forward = h.ui().find(QStringLiteral("preview.nav.forward"));
        QVERIFY(back && forward);
        QVERIFY(!back->isEnabled() && !forward->isEnabled());
        QVERIFY(h.open("notes.txt"));
        QVERIFY(h.open("page.html"));
        QVERIFY(back->isEnabled());

        QVERIFY(h.ui().click(back));
        QVERIFY(h.waitShown(h.fileID("notes.txt")));
        QVERIFY(h.ui().click(back));
        QVERIFY(h.waitShown(h.fileID("README.md")));
        QCOMPARE(h.files().selectedFileIDText(), h.fileID("README.md"));
        QVERIFY(!back->isEnabled());
        QVERIFY(forward->isEnabled());
        QVERIFY(h.ui().click(forward));
        QVERIFY(h.waitShown(h.fileID("notes.txt")));
        QCOMPARE(h.stage()->history().entries.size(), size_t(3));
        QVERIFY(forward->isEnabled());

        // Saved anew by an editor (written aside, then renamed over it): the
        // watched folder reports it and the stage shows the new text.
        QVERIFY(h.open("README.md"));
        {
            const fs::path readme = fs::path(h.path("README.md").toStdString());
            testing::writeFile(fs::path(readme.string() + ".tmp"), "# Saved again\n");
            fs::rename(fs::path(readme.string() + ".tmp"), readme);
        }
        QVERIFY(
            testing::WindowDriver::waitUntil([&] { return h.stage()->source().contains("Saved again"); }));
        QVERIFY(h.open("notes.txt"));

        // Reload after a change that keeps size and time: read again.
        const QString notes = h.path("notes.txt");
        const QDateTime mtime = QFileInfo(notes).lastModified();
        QFile file(notes);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray before = file.readAll();
        QByteArray after = before;
        after.replace("First", "Fresh");
        file.seek(0);
        file.write(after);
        file.setFileTime(mtime, QFileDevice::FileModificationTime);
        file.close();
        QVERIFY(!h.stage()->source().contains("Fresh"));
        QVERIFY(h.ui().click(QStringLiteral("preview.refresh")));
        QVERIFY(testing::WindowDriver::waitUntil([&] { return h.stage()->source().contains("Fresh"); }));
    }

    // Tabs follow the open files: a title selects, the close mark closes
    // and moves the selection on.
    void tabsOpenSwitchAndClose() {
        FilesWindow h;
        QVERIFY(h.start());
        QVERIFY(h.open("README.md"));
        QVERIFY(h.open("notes.txt"));
        QVERIFY(h.open("page.html"));
        const QString tab = QStringLiteral("panel.mode2.fileTabs.");
        for (const QString f : {"README.md", "notes.txt", "page.html"}) {
            QVERIFY2(h.ui().find(tab + h.fileID(f)), qPrintable(f));
        }
        QVERIFY(h.ui().find(tab + h.fileID("page.html"))->property("isSelected").toBool());
        QVERIFY(!h.ui().find(tab + h.fileID("README.md"))->property("isSelected").toBool());
        // A resting tab's close mark is all but invisible, yet there.
        QCOMPARE(h.ui().find(tab + h.fileID("README.md") + ".close")->opacity(), 0.001);

        QVERIFY(h.ui().click(tab + h.fileID("README.md") + ".title"));
        QVERIFY(h.waitShown(h.fileID("README.md")));
        QVERIFY(h.ui().find(tab + h.fileID("README.md"))->property("isSelected").toBool());
        h.shootLightAndDark(QStringLiteral("file-tabs"));

        // Closing the selected file selects the one now at its place.
        QVERIFY(h.ui().click(tab + h.fileID("README.md") + ".close"));
        QVERIFY(testing::WindowDriver::waitUntil([&] { return !h.ui().find(tab + h.fileID("README.md")); }));
        QCOMPARE(h.files().openFileIDs(), (QStringList{h.fileID("notes.txt"), h.fileID("page.html")}));
        QVERIFY(h.waitShown(h.fileID("notes.txt")));
        QVERIFY(h.ui().click(tab + h.fileID("page.html") + ".close"));
        QVERIFY(h.ui().click(tab + h.fileID("notes.txt") + ".close"));
        QVERIFY(
            testing::WindowDriver::waitUntil([&] { return h.ui().find(QStringLiteral("preview.empty")); }));
        QVERIFY(h.files().openFileIDs().isEmpty());
    }

    // Ctrl+K, a fuzzy name, Enter: the file opens (in the inspector) and the
    // panel closes; a bot is found by its name the same way.
    void quickSearchFindsAFileAndABot() {
        FilesWindow h;
        QVERIFY(h.start());
        QVERIFY(h.expand("src"));
        QVERIFY(h.ui().waitForItem(h.fileRow("src/main.py")));
        QVERIFY(h.open("src/main.py"));
        QVERIFY(h.open("README.md"));

        h.ui().key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(h.ui().waitForItem(QStringLiteral("quicksearch.modal")));
        // Blank: everything by rank, bots first.
        QVERIFY(h.ui().find(QStringLiteral("quicksearch.row.") + RosterArea::placeholderBotID));
        h.shootLightAndDark(QStringLiteral("quick-search-blank"));
        QQuickItem* firstRow = h.ui().find(QStringLiteral("quicksearch.row.") + RosterArea::placeholderBotID);
        h.ui().type(QStringLiteral("mnpy"));
        const QString row = QStringLiteral("quicksearch.row.") + h.fileID("src/main.py");
        QVERIFY(h.ui().waitForItem(row));
        // The first row now shows the file: the same delegate, new values.
        QCOMPARE(h.ui().find(row), firstRow);
        QCOMPARE(firstRow->property("title").toString(), QStringLiteral("main.py"));
        QCOMPARE(h.ui().all(QStringLiteral("quicksearch.row.") + h.fileID("README.md")).size(), 0);
        h.shootLightAndDark(QStringLiteral("quick-search-file"));
        h.ui().key(Qt::Key_Return);
        QVERIFY(testing::WindowDriver::waitUntil([&] { return !h.files().showsQuickSearch(); }));
        QCOMPARE(h.files().selectedFileIDText(), h.fileID("src/main.py"));
        QCOMPARE(h.session().inspector()->activeInspectorID(), "insp." + h.fileID("src/main.py"));

        // Nothing found: the empty state; then a bot by a piece of its name.
        h.ui().key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(h.ui().waitForItem(QStringLiteral("quicksearch.modal")));
        h.ui().type(QStringLiteral("zzzq"));
        QVERIFY(h.ui().waitForItem(QStringLiteral("quicksearch.empty")));
        h.shootLightAndDark(QStringLiteral("quick-search-nohit"));
        // The arrows move over the rank-ordered list (bot, workspace, then
        // the open files), stopping at its ends; Return opens the row moved
        // to.
        QVERIFY(h.ui().click(QStringLiteral("quicksearch.clear")));
        for (int i = 0; i < 6; ++i) {
            h.ui().key(Qt::Key_Down);
        }
        h.ui().key(Qt::Key_Up);
        h.ui().key(Qt::Key_Down);
        QVERIFY(h.ui().find(QStringLiteral("quicksearch.modal"))->property("hoveredID").toString() ==
                h.fileID("README.md"));
        h.ui().key(Qt::Key_Return);
        QVERIFY(testing::WindowDriver::waitUntil([&] { return !h.files().showsQuickSearch(); }));
        QCOMPARE(h.files().selectedFileIDText(), h.fileID("README.md"));

        h.ui().key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(h.ui().waitForItem(QStringLiteral("quicksearch.modal")));
        h.ui().type(QStringLiteral("mrl"));
        QVERIFY(h.ui().waitForItem(QStringLiteral("quicksearch.row.") + RosterArea::placeholderBotID));
        h.ui().key(Qt::Key_Return);
        QVERIFY(testing::WindowDriver::waitUntil([&] { return !h.files().showsQuickSearch(); }));
        QCOMPARE(h.session().roster()->pinnedBotIDs(), QStringList{RosterArea::placeholderBotID});
    }

    // The inspector: a file's own tab shows it in a card; a preview tab that
    // names no file follows the selected file, and its back step selects
    // the earlier one.
    void inspectorPreviewTabs() {
        FilesWindow h;
        QVERIFY(h.start());
        h.app.layout().toggleMode();
        h.ui().settle();
        QCOMPARE(h.app.layout().modeText(), QStringLiteral("chat"));
        auto inspectorStage = [&]() -> PreviewStageModel* {
            QQuickItem* view = h.ui().find(QStringLiteral("panel.preview.stage"));
            return view ? view->property("stage").value<PreviewStageModel*>() : nullptr;
        };
        auto shows = [&](const QString& relative) {
            return testing::WindowDriver::waitUntil(
                [&] { return inspectorStage() && inspectorStage()->loadedID() == h.fileID(relative); });
        };
        h.session().tabs()->openInspector(InspectorKinds::InspectorKind::files);
        QVERIFY(h.ui().waitForItem(h.fileRow("README.md")));
        QVERIFY(h.ui().click(h.fileRow("README.md")));
        QCOMPARE(h.session().inspector()->activeInspectorID(), "insp." + h.fileID("README.md"));
        QVERIFY(shows("README.md"));
        QVERIFY(h.ui().waitForItem(QStringLiteral("preview.markdownPage")));
        h.shootLightAndDark(QStringLiteral("preview-inspector-markdown"));

        h.session().tabs()->openInspector(InspectorKinds::InspectorKind::preview);
        QVERIFY(shows("README.md"));
        h.session().tabs()->openFile(h.fileID("notes.txt"), false);
        QVERIFY(shows("notes.txt"));
        QVERIFY(h.ui().click(QStringLiteral("preview.nav.back")));
        QVERIFY(shows("README.md"));
        QCOMPARE(h.files().selectedFileIDText(), h.fileID("README.md"));
        QVERIFY(inspectorStage()->canGoForward());
    }

    // With no file: the empty state and its two shortcuts, no bar.
    void theEmptyStageOffersQuickOpenAndTheTerminal() {
        FilesWindow h;
        QVERIFY(h.start());
        QVERIFY(h.ui().find(QStringLiteral("preview.empty")));
        QVERIFY(!h.ui().find(QStringLiteral("preview.subbar")));
        h.shootLightAndDark(QStringLiteral("preview-empty"));
        QVERIFY(h.ui().click(QStringLiteral("emptyState.primaryAction")));
        QVERIFY(testing::WindowDriver::waitUntil([&] { return h.files().showsQuickSearch(); }));
        QVERIFY(h.ui().waitForItem(QStringLiteral("quicksearch.modal")));
    }

    // Quit and start again on the same HOME: the window shows what it
    // showed. In the IDE layout the open-file tabs, the bot pills of the
    // header, the open folder with its files and the file shown; in the chat
    // layout the inspector's file tab; in both, quick search's open files.
    void theWindowComesBackAsItWasAfterARestart() {
        testing::AppHarness::Options o;
        o.engine = EngineKind::qexBase;
        FilesWindow h(o);
        QVERIFY(h.app.start());
        // Kept in the engine's roster, as a folder the user adds is.
        h.area().ingestWorkspace(h.projPath, true);
        if (h.app.layout().modeText() != QStringLiteral("ide")) {
            h.app.layout().toggleMode();
            h.ui().settle();
        }
        QVERIFY(h.ui().waitForItem(h.fileRow("README.md")));
        const QString writer = h.session().roster()->edits()->createBot(
            QStringLiteral("Writer"), false, {}, {}, QString(), QStringLiteral("#34C759"));
        h.session().selectBot(RosterArea::placeholderBotID);
        h.session().selectBot(writer);
        QVERIFY(h.expand("src"));
        QVERIFY(h.ui().waitForItem(h.fileRow("src/main.py")));
        QVERIFY(h.open("README.md"));
        QVERIFY(h.open("src/main.py"));
        const QStringList openIDs{h.fileID("README.md"), h.fileID("src/main.py")};

        auto visible = [&](const QString& name) {
            QQuickItem* item = h.ui().find(name);
            return item && item->isVisible() && item->width() > 0;
        };
        auto quickSearchFiles = [&] {
            QStringList found;
            h.files().setShowsQuickSearch(true);
            if (h.ui().waitForItem(QStringLiteral("quicksearch.modal"))) {
                for (const QString& id : openIDs) {
                    if (h.ui().find(QStringLiteral("quicksearch.row.") + id)) {
                        found << id;
                    }
                }
            }
            h.files().setShowsQuickSearch(false);
            h.ui().settle();
            return found;
        };
        // What the IDE layout shows.
        auto ideShows = [&] {
            QStringList shown{QStringLiteral("mode ") + h.app.layout().modeText()};
            for (const QString& id : openIDs) {
                shown << QStringLiteral("tab %1 %2").arg(id).arg(visible("panel.mode2.fileTabs." + id));
            }
            for (const QString& id : {RosterArea::placeholderBotID, writer}) {
                shown << QStringLiteral("pill %1 %2").arg(id).arg(visible("panel.mode2.activeBot." + id));
            }
            shown << QStringLiteral("current ") + h.session().roster()->currentBotID();
            shown << QStringLiteral("rows ") + h.rowNames().join(QLatin1Char('|'));
            PreviewStageModel* stage = h.stage();
            shown << QStringLiteral("centre ") + (stage && !stage->loading() ? stage->loadedID() : QString());
            return shown;
        };
        // What the chat layout's inspector shows.
        auto inspectorStage = [&]() -> PreviewStageModel* {
            for (QQuickItem* item : h.ui().all(QStringLiteral("panel.preview.stage"))) {
                if (!item->property("fillsWindow").toBool() && item->isVisible()) {
                    return item->property("stage").value<PreviewStageModel*>();
                }
            }
            return nullptr;
        };
        auto chatShows = [&] {
            PreviewStageModel* stage = inspectorStage();
            return QStringList{QStringLiteral("mode ") + h.app.layout().modeText(),
                               QStringLiteral("tab ") + h.session().inspector()->activeInspectorID(),
                               QStringLiteral("inspector ") +
                                   (stage && !stage->loading() ? stage->loadedID() : QString())};
        };
        auto comesBack = [&](const QStringList& before, const std::function<QStringList()>& now) {
            const bool same = testing::WindowDriver::waitUntil([&] { return now() == before; });
            if (!same) {
                qWarning().noquote() << "before:" << before.join(QStringLiteral("; "));
                qWarning().noquote() << "after: " << now().join(QStringLiteral("; "));
            }
            return same;
        };

        // The chat layout with README.md in an inspector tab of its own.
        h.app.layout().toggleMode();
        h.ui().settle();
        h.session().tabs()->openFile(h.fileID("README.md"), true);
        QVERIFY(testing::WindowDriver::waitUntil(
            [&] { return inspectorStage() && inspectorStage()->loadedID() == h.fileID("README.md"); }));
        const QStringList chatBefore = chatShows();
        QCOMPARE(quickSearchFiles(), openIDs);
        // Back to the IDE layout, where the app is quit.
        h.app.layout().toggleMode();
        h.ui().settle();
        QVERIFY(h.waitShown(h.fileID("README.md")));
        const QStringList ideBefore = ideShows();
        QVERIFY2(ideBefore.contains(QStringLiteral("pill %1 1").arg(writer)),
                 qPrintable(ideBefore.join("; ")));
        QVERIFY2(h.rowNames().contains(QStringLiteral("main.py")), qPrintable(h.rowNames().join("|")));
        h.app.settle();

        QVERIFY2(h.app.restart(), qPrintable(h.app.failure()));
        QVERIFY(comesBack(ideBefore, ideShows));
        QCOMPARE(quickSearchFiles(), openIDs);
        h.shootLightAndDark(QStringLiteral("restored-ide"));
        h.app.layout().toggleMode();
        h.ui().settle();
        QVERIFY(comesBack(chatBefore, chatShows));
        h.shootLightAndDark(QStringLiteral("restored-chat"));
    }

    // "打开终端" opens the terminal where the layout shows one: the drawer
    // below the IDE's centre, a terminal tab of the chat layout's inspector.
    void theEmptyStageOpensTheTerminalOfItsLayout() {
        FilesWindow h;
        QVERIFY(h.start());
        auto terminalAction = [&]() -> QQuickItem* {
            QQuickItem* empty = h.ui().find(QStringLiteral("preview.empty"));
            for (QQuickItem* item : h.ui().all(QStringLiteral("emptyState.secondaryAction"))) {
                if (empty && empty->isAncestorOf(item) && item->isVisible()) {
                    return item;
                }
            }
            return nullptr;
        };
        QVERIFY(terminalAction());
        QVERIFY(h.ui().click(terminalAction()));
        QVERIFY(testing::WindowDriver::waitUntil(
            [&] { return h.session().terminal()->isTerminalDrawerVisible(); }));
        h.session().terminal()->hideTerminalDrawer();

        h.app.layout().toggleMode();
        h.ui().settle();
        QCOMPARE(h.app.layout().modeText(), QStringLiteral("chat"));
        h.session().tabs()->openInspector(InspectorKinds::InspectorKind::preview);
        QVERIFY(testing::WindowDriver::waitUntil([&] { return terminalAction() != nullptr; }));
        QVERIFY(h.ui().click(terminalAction()));
        QVERIFY(testing::WindowDriver::waitUntil(
            [&] { return h.session().inspector()->activeInspectorID() == QStringLiteral("insp.terminal"); }));
        QVERIFY(!h.session().terminal()->isTerminalDrawerVisible());
        QVERIFY(h.ui().waitForItem(QStringLiteral("panel.terminal.stage")));
        h.shootLightAndDark(QStringLiteral("preview-empty-terminal-tab"));
    }
};

QTEST_MAIN(FilesPreviewTest)
#include "tst_files_preview.moc"
