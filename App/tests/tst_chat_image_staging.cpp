// Staging images off the main thread: which files and bytes become stored
// chat images, and the queue that runs the work and hands the results back
// in order.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

#include "AppHarness.h"
#include "Session/ChatImageStaging.h"
#include "TempDir.h"

using namespace mirel;
using namespace mirel::app;

namespace {

QByteArray imageBytes(const char* format, QColor color = Qt::red, QSize size = {8, 6}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

int modeOf(const QString& path) {
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return int(st.st_mode & 0777);
}

// The session without a window or an engine: its conversation's staging.
struct Staging {
    static testing::AppHarness::Options options() {
        testing::AppHarness::Options o;
        o.engine = std::nullopt;
        o.window = false;
        return o;
    }
    Staging() : app(options()) { started = app.start(); }
    ConversationArea& conversation() { return *app.session().conversation(); }
    ComposerArea& composer() { return *app.session().composer(); }
    // Waits until the staging queue has handed over all it was given.
    std::vector<ChatImageAttachment> staged() {
        testing::WindowDriver::waitUntil([&] { return composer().images()->imageStaging().pendingJobs() == 0; });
        return composer().images()->pendingImages();
    }
    QString file(const QString& name, const QByteArray& bytes) {
        return writeFile(app.homePath() + "/in/" + name, bytes);
    }

    testing::AppHarness app;
    bool started = false;
};

} // namespace

class ChatImageStagingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyReadableImageFilesAreCopiedInOrder() {
        testing::TempHome home;
        const QString dir = QString::fromStdString(home.path().string()) + "/in";
        const QByteArray png = imageBytes("PNG");
        const QByteArray jpg = imageBytes("JPG", Qt::blue);
        const QString a = writeFile(dir + "/a.png", png);
        const QString b = writeFile(dir + "/photo.JPG", jpg);
        const QString text = writeFile(dir + "/notes.txt", "hello");
        // Named like nothing in particular, but a PNG inside.
        const QString bare = writeFile(dir + "/screenshot", png);
        const auto staged = ChatImageStaging::stageFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(text),
                                                          QUrl("https://example.invalid/c.png"),
                                                          QUrl::fromLocalFile(dir + "/missing.png"),
                                                          QUrl::fromLocalFile(b), QUrl::fromLocalFile(bare)});
        QCOMPARE(staged.size(), size_t(3));
        QCOMPARE(staged[0].fileName, QString("a.png"));
        QCOMPARE(staged[1].fileName, QString("photo.JPG"));
        QVERIFY(staged[1].path.endsWith(".jpg"));
        QCOMPARE(staged[2].fileName, QString("screenshot"));
        QVERIFY(staged[2].path.endsWith(".png"));
        const QString folder = QString::fromStdString(home.path().string()) + "/.mirel/chat-images";
        for (const auto& image : staged) {
            QCOMPARE(QFileInfo(image.path).absolutePath(), folder);
            QCOMPARE(modeOf(image.path), 0600);
        }
        QCOMPARE(readFile(staged[0].path), png);
        QCOMPARE(readFile(staged[1].path), jpg);
        // The sources are only read.
        QCOMPARE(readFile(a), png);
        QVERIFY(QFileInfo::exists(b));
        // The same file staged again is a new copy.
        const auto again = ChatImageStaging::stageFiles({QUrl::fromLocalFile(a)});
        QCOMPARE(again.size(), size_t(1));
        QVERIFY(again[0].id != staged[0].id);
    }

    void aFolderThatCannotBeMadeStagesNothing() {
        testing::TempHome home;
        const QString root = QString::fromStdString(home.path().string());
        const QString source = writeFile(root + "/in/a.png", imageBytes("PNG"));
        // A file where the state folder should be.
        writeFile(root + "/.mirel", "not a folder");
        QVERIFY(ChatImageStaging::stageFiles({QUrl::fromLocalFile(source)}).empty());
        QCOMPARE(ChatImageStaging::storeBytes(imageBytes("PNG"), "x.png"), std::nullopt);
    }

    void imageChecksByNameAndContent() {
        testing::TempHome home;
        const QString root = QString::fromStdString(home.path().string());
        const QString png = writeFile(root + "/x.png", "not really");
        const QString bare = writeFile(root + "/bare", imageBytes("PNG"));
        // The name settles it without reading.
        QVERIFY(ChatImageStaging::isImageFile(png, QMimeDatabase::MatchExtension));
        QVERIFY(ChatImageStaging::isImageFile(root + "/not-there.webp", QMimeDatabase::MatchExtension));
        QVERIFY(!ChatImageStaging::isImageFile(bare, QMimeDatabase::MatchExtension));
        QVERIFY(ChatImageStaging::isImageFile(bare, QMimeDatabase::MatchDefault));
        QVERIFY(!ChatImageStaging::isImageFile(root + "/not-there.webp", QMimeDatabase::MatchDefault));
        QVERIFY(!ChatImageStaging::isImageFile(root, QMimeDatabase::MatchDefault));
    }

    void bytesAreReencodedAsPng() {
        const auto png = ChatImageStaging::reencodedAsPng(imageBytes("BMP", Qt::green, {5, 4}));
        QVERIFY(png.has_value());
        QVERIFY(png->startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(*png).size(), QSize(5, 4));
        QCOMPARE(ChatImageStaging::reencodedAsPng("not an image"), std::nullopt);
        QCOMPARE(ChatImageStaging::encodedAsPng(QImage()), std::nullopt);
    }

    void theQueueHandsResultsBackInOrderOnItsOwnThread() {
        std::vector<QString> seen;
        Qt::HANDLE owner = QThread::currentThreadId();
        bool onOwner = true;
        ImageStagingQueue queue;
        const auto collect = [&](std::vector<ChatImageAttachment> staged) {
            onOwner = onOwner && QThread::currentThreadId() == owner;
            for (auto& image : staged) {
                seen.push_back(image.id);
            }
        };
        Qt::HANDLE worker = nullptr;
        queue.run([&] {
            worker = QThread::currentThreadId();
            QThread::msleep(60);
            return std::vector<ChatImageAttachment>{{"1", "a", "/a"}, {"2", "b", "/b"}};
        }, collect);
        bool emptyHandedOver = false;
        queue.run([] { return std::vector<ChatImageAttachment>{}; }, [&](auto) { emptyHandedOver = true; });
        queue.run([] { return std::vector<ChatImageAttachment>{{"3", "c", "/c"}}; }, collect);
        // Queuing returns at once: the first job is still asleep.
        QCOMPARE(queue.pendingJobs(), 3);
        QTRY_COMPARE(queue.pendingJobs(), 0);
        QCOMPARE(seen, (std::vector<QString>{"1", "2", "3"}));
        QVERIFY(onOwner);
        QVERIFY(!emptyHandedOver);
        QVERIFY(worker != owner);
    }

    void pastesTakeImageFilesThenPngThenOtherImages() {
        Staging s;
        QVERIFY(s.started);
        const QString photo = s.file("photo.png", imageBytes("PNG"));
        const QString notes = s.file("notes.txt", "words");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(photo)});
        files.setData("image/png", imageBytes("PNG", Qt::green));
        QVERIFY(s.composer().images()->handlePastedImages(files));
        auto staged = s.staged();
        QCOMPARE(staged.size(), size_t(1));
        QCOMPARE(staged[0].fileName, QString("photo.png"));
        QCOMPARE(QImage(staged[0].path).pixelColor(0, 0), QColor(Qt::red));

        // A copied text file that also carries PNG data: the data is stored.
        QMimeData textAndPng;
        textAndPng.setUrls({QUrl::fromLocalFile(notes)});
        textAndPng.setData("image/png", imageBytes("PNG", Qt::green));
        QVERIFY(s.composer().images()->handlePastedImages(textAndPng));
        staged = s.staged();
        QCOMPARE(staged.size(), size_t(2));
        QCOMPARE(staged[1].fileName, QString("pasted-image.png"));
        QCOMPARE(QImage(staged[1].path).pixelColor(0, 0), QColor(Qt::green));

        // A picture without PNG bytes, and bytes of another format: stored as PNG.
        QMimeData picture;
        QImage blue(4, 4, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        picture.setImageData(blue);
        QVERIFY(s.composer().images()->handlePastedImages(picture));
        QMimeData bmp;
        bmp.setData("image/bmp", imageBytes("BMP", Qt::yellow));
        QVERIFY(s.composer().images()->handlePastedImages(bmp));
        staged = s.staged();
        QCOMPARE(staged.size(), size_t(4));
        for (size_t i : {size_t(2), size_t(3)}) {
            QCOMPARE(staged[i].fileName, QString("pasted-image.png"));
            QVERIFY(staged[i].path.endsWith(".png"));
            QVERIFY(readFile(staged[i].path).startsWith("\x89PNG"));
        }
        QCOMPARE(QImage(staged[3].path).pixelColor(0, 0), QColor(Qt::yellow));

        // Text alone is no image: the field pastes it itself.
        QMimeData text;
        text.setText("hello");
        QVERIFY(!s.composer().images()->handlePastedImages(text));
        QMimeData textFileOnly;
        textFileOnly.setUrls({QUrl::fromLocalFile(notes)});
        QVERIFY(!s.composer().images()->handlePastedImages(textFileOnly));
        QCOMPARE(s.staged().size(), size_t(4));
    }

    void dropsAcceptFilesAndImageData() {
        Staging s;
        QVERIFY(s.started);
        auto& c = *s.composer().images();
        QVERIFY(!c.handleDroppedImageProviders(std::vector<DroppedImageProvider>{}));
        // A PDF is accepted by the drop and staged as nothing.
        const QString pdf = s.file("paper.pdf", "%PDF-1.4\n");
        QVERIFY(c.handleDroppedImageProviders({DroppedImageProvider{QUrl::fromLocalFile(pdf), {}, {}}}));
        QVERIFY(s.staged().empty());
        const QByteArray garbage("not an image at all");
        QVERIFY(c.handleDroppedImageProviders({DroppedImageProvider{{}, imageBytes("JPG"), {}},
                                                DroppedImageProvider{{}, garbage, "photo.jpg"}}));
        const auto staged = s.staged();
        QCOMPARE(staged.size(), size_t(2));
        QCOMPARE(staged[0].fileName, QString("dropped-image.png"));
        QVERIFY(readFile(staged[0].path).startsWith("\x89PNG"));
        QCOMPARE(staged[1].fileName, QString("photo.jpg.png"));
        QVERIFY(staged[1].path.endsWith(".png"));
        // Bytes that do not decode are kept as they came.
        QCOMPARE(readFile(staged[1].path), garbage);
        // The view's form of the same.
        QVERIFY(!c.handleDroppedImageProviders(QVariantList{QVariantMap{{"suggestedName", "x"}}}));
        QVERIFY(c.handleDroppedImageProviders(QVariantList{QVariantMap{{"fileURL", QUrl::fromLocalFile(pdf)}}}));
    }

    void removalKeepsTheCopyAndUnknownIdsChangeNothing() {
        Staging s;
        QVERIFY(s.started);
        auto& c = *s.composer().images();
        c.stageImages({QUrl::fromLocalFile(s.file("a.png", imageBytes("PNG"))),
                       QUrl::fromLocalFile(s.file("b.png", imageBytes("PNG")))});
        const auto staged = s.staged();
        QCOMPARE(staged.size(), size_t(2));
        c.removePendingImage("no-such-id");
        QCOMPARE(c.pendingImages(), staged);
        c.removePendingImage(staged[0].id);
        QCOMPARE(c.pendingImages(), std::vector<ChatImageAttachment>{staged[1]});
        QVERIFY(QFileInfo::exists(staged[0].path));
    }

    void imagesJoinTheDraftTheyWereStagedFor() {
        Staging s;
        QVERIFY(s.started);
        auto& session = s.app.session();
        session.roster()->setBots({DemoBot("a", "A", false, MirelBotStatus::idle, {}, {}, {}, DemoBot::defaultColorHex),
                                   DemoBot("b", "B", false, MirelBotStatus::idle, {}, {}, {}, DemoBot::defaultColorHex)});
        session.selectBot("a");
        s.composer().images()->stageImages({QUrl::fromLocalFile(s.file("a.png", imageBytes("PNG")))});
        // Another bot is shown before the copy is stored.
        session.selectBot("b");
        QVERIFY(s.staged().empty());
        session.selectBot("a");
        QCOMPARE(s.composer().images()->pendingImages().size(), size_t(1));
        QCOMPARE(s.composer().images()->pendingImages()[0].fileName, QString("a.png"));
    }
};

QTEST_MAIN(ChatImageStagingTest)
#include "tst_chat_image_staging.moc"
