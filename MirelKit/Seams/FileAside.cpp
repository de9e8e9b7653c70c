#include "Seams/FileAside.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>

namespace mirel {

namespace {

QString utcStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return QString::fromLatin1(buf);
}

bool occupied(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString setFileAside(const QString& path) {
    const QFileInfo info(path);
    const QString dir = info.absolutePath() + QLatin1Char('/');
    const QString base = info.fileName() + QStringLiteral(".corrupt-") + utcStamp();
    QString name = base;
    for (int n = 2; occupied(dir + name); ++n) {
        name = base + QLatin1Char('-') + QString::number(n);
    }
    // Nothing else creates these names, and every writer of `path` holds the
    // folder lock around this, so the name is still free at the rename.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(dir + name).constData()) != 0) {
        const int e = errno;
        throw std::runtime_error("cannot set " + info.fileName().toStdString() +
                                 " aside: " + std::strerror(e));
    }
    return name;
}

QString setFileAsideWithWarning(const QString& path, const QString& reason, LogSink* sink,
                                const QString& module) {
    const QString movedTo = setFileAside(path);
    if (sink) {
        sink->emit(LogEvent{logTimestampNow(),
                            QStringLiteral("WARN"),
                            module,
                            QStringLiteral("state.set_aside"),
                            {{QStringLiteral("file"), QFileInfo(path).fileName()},
                             {QStringLiteral("movedTo"), movedTo},
                             {QStringLiteral("reason"), reason}}});
    }
    return movedTo;
}

void setAsideIfStillThere(const QString& path, std::optional<UnreadableFileNote>& note, LogSink* sink,
                          const QString& module) {
    if (!note) {
        return;
    }
    const auto now = FileStamp::of(path);
    if (now && now == note->stamp) {
        setFileAsideWithWarning(path, note->reason, sink, module);
    }
    note.reset();
}

} // namespace mirel
