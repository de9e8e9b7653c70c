// Staging images off the main thread: which files and bytes become stored
// chat images, and the queue that runs the work and hands the results back
// in order.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

#include "ChatImageStaging.h"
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
};

QTEST_GUILESS_MAIN(ChatImageStagingTest)
#include "tst_chat_image_staging.moc"
