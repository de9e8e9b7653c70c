#include "Views/PreviewStageModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include "Preview/MarkdownDocument.h"
#include "Preview/MarkdownPage.h"
#include "Preview/PreviewKind.h"
#include "Preview/PreviewReloadKey.h"
#include "Preview/PreviewSourceReader.h"
#include "Seams/BlockingWork.h"
#include "Session/AppSession.h"
#include "Views/HighlightedCode.h"
#include "Views/PreviewDocumentModels.h"
#include "Workspace/FileTreeFilter.h"
#include "Workspace/WorkspaceDiskScanner.h"

namespace mirel::app {

namespace {

// "mtime:size" of the file at `path`, none when its attributes cannot be read.
std::optional<QString> diskFingerprint(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    const double mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    return PreviewReloadKey::shortestDecimal(mtime) + QLatin1Char(':') + QString::number(qint64(st.st_size));
}

QString suffixOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isImageName(const QString& name) {
    static const QSet<QString> formats = [] {
        QSet<QString> out;
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            out.insert(QString::fromLatin1(format).toLower());
        }
        return out;
    }();
    static const QSet<QString> pictures = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                           QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp"),
                                           QStringLiteral("svg"), QStringLiteral("ico")};
    const QString suffix = suffixOf(name);
    return pictures.contains(suffix) && formats.contains(suffix);
}

} // namespace

struct PreviewStageModel::Loaded {
    QString id;
    FilePreviewEntry entry;
    MarkdownPageModel::Rows markdownRows;
    std::shared_ptr<const PlainTextPage> plainText;
    std::shared_ptr<const CodeLines> lines;
};

PreviewStageModel::PreviewStageModel(QObject* parent) : QObject(parent) {}

PreviewStageModel::~PreviewStageModel() = default;

FilePreviewCache& PreviewStageModel::previewCache() {
    static FilePreviewCache cache(64);
    return cache;
}

QString PreviewStageModel::kindFor(const QString& fileName) {
    if (fileName.isEmpty()) {
        return {};
    }
    if (isImageName(fileName)) {
        return QStringLiteral("image");
    }
    return rawValue(PreviewKindResolver::resolve(fileName));
}

QObject* PreviewStageModel::session() const {
    return session_.data();
}

void PreviewStageModel::setSession(QObject* session) {
    auto* s = qobject_cast<AppSession*>(session);
    if (s == session_) {
        return;
    }
    disconnect(treesChanged_);
    disconnect(foldersChanged_);
    session_ = s;
    if (s) {
        // A watched folder listed again may hold a changed file: look at the
        // fingerprint again (a cache hit when nothing changed).
        treesChanged_ = connect(s->workspaces()->workspacesModel(), &RowListModel::rowsReplaced, this, [this] {
            if (file_.node()) {
                startLoad();
            }
        });
        foldersChanged_ = connect(s->workspaces(), &WorkspaceArea::watchedFoldersChanged, this, [this] {
            if (file_.node()) {
                startLoad();
            }
        });
    }
    Q_EMIT sessionChanged();
    if (file_.node() && loadedID_ != file_.id()) {
        syncPreviewMode();
        startLoad();
    }
}

void PreviewStageModel::setFile(const FileNodeValue& file) {
    const bool sameID = file.id() == file_.id();
    if (file == file_) {
        return;
    }
    file_ = file;
    kind_ = file.node() ? kindFor(file.name()) : QString();
    filePath_ = file.node() ? WorkspaceDiskScanner::fileURL(file.id()).value_or(QString()) : QString();
    Q_EMIT fileChanged();
    if (!sameID) {
        syncPreviewMode();
    }
    startLoad();
}

void PreviewStageModel::setFillsWindow(bool fills) {
    if (fillsWindow_ == fills) {
        return;
    }
    fillsWindow_ = fills;
    Q_EMIT fillsWindowChanged();
}

QString PreviewStageModel::breadcrumbs() const {
    return FileTreeFilter::breadcrumbs(file_.pathLabel()).join(QStringLiteral(" / "));
}

QString PreviewStageModel::languageLabel() const {
    return HighlightedCode::languageLabel(suffixOf(file_.name()));
}

QString PreviewStageModel::rootPath() const {
    if (filePath_.isEmpty()) {
        return {};
    }
    const QString file = QFileInfo(filePath_).absoluteFilePath();
    QString best;
    auto consider = [&](const QString& root) {
        const QString folder = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
        if (file.startsWith(folder + QLatin1Char('/')) && folder.size() > best.size()) {
            best = folder;
        }
    };
    if (session_) {
        for (const auto& [id, url] : session_->workspaces()->workspaceURLs()) {
            consider(url);
        }
    }
    consider(WorkspaceArea::defaultWorkspaceURL());
    return best.isEmpty() ? QFileInfo(file).absolutePath() : best;
}

void PreviewStageModel::syncPreviewMode() {
    if (!file_.node()) {
        return;
    }
    const bool moved = history_.entries.empty() || history_.entries[size_t(history_.index)] != file_.pathLabel();
    history_.visit(file_.pathLabel());
    if (moved) {
        Q_EMIT historyChanged();
    }
    if (session_ && kind_ != QStringLiteral("source")) {
        session_->files()->setPreviewMode(PreviewMode::rendered);
    }
}

void PreviewStageModel::setLoading(bool loading) {
    if (loading_ != loading) {
        loading_ = loading;
        Q_EMIT loadingChanged();
    }
}

void PreviewStageModel::startLoad() {
    const quint64 generation = ++generation_;
    const std::optional<FileNode>& node = file_.node();
    if (!node || !session_) {
        setLoading(false);
        return;
    }
    setLoading(true);
    const QString id = node->id;
    const QString name = node->name;
    const std::optional<QString> inMemory = node->source;
    const std::optional<QString> path = WorkspaceDiskScanner::fileURL(id);
    const std::shared_ptr<LogSink> logger = session_->services().logger();
    // Colour the lines of a source file of a language the highlighter knows.
    const CodeLanguage language = kind_ == QStringLiteral("source")
                                      ? CodeLanguages::normalize(suffixOf(name))
                                      : CodeLanguage::plain;
    const bool plainText = kind_ == QStringLiteral("plainText");
    QPointer<PreviewStageModel> self(this);
    blockingWorkPool().start([self, generation, id, name, inMemory, path, logger, language, plainText] {
        auto loaded = std::make_shared<Loaded>();
        loaded->id = id;
        std::optional<QString> fingerprint = path ? diskFingerprint(*path) : std::nullopt;
        if (!fingerprint) {
            fingerprint = QStringLiteral("mem:") + QString::number(inMemory ? inMemory->size() : 0);
        }
        const auto result = previewCache().loadOrParse(
            id, name, *fingerprint,
            std::function<PreviewSource()>([&] {
                PreviewSource source;
                if (inMemory) {
                    source.text = *inMemory;
                    source.fileSize = inMemory->size();
                    return source;
                }
                if (path) {
                    try {
                        return PreviewSourceReader::read(*path);
                    } catch (const std::exception&) {
                        // Unreadable: shown empty, as the stage shows any
                        // file it cannot read.
                    }
                }
                return source;
            }),
            logger);
        loaded->entry = result.entry;
        if (loaded->entry.document) {
            // Long blocks cut into rows here, so the page gets them in one step.
            loaded->markdownRows = std::make_shared<const std::vector<MarkdownPageRow>>(
                MarkdownPage::rows(loaded->entry.document->blocks));
            // The stage shows the rows only; the cache keeps the document.
            // A copy handed over would be copied again, block by block, on
            // the main thread.
            loaded->entry.document.reset();
        }
        if (plainText) {
            loaded->plainText = PlainTextPage::make(loaded->entry.source);
        }
        // The first screens coloured at once, the whole text right after.
        loaded->lines = CodeLines::make(loaded->entry.source, language, kColorFirst);
        QMetaObject::invokeMethod(
            qApp,
            [self, loaded, generation] {
                if (self) {
                    self->apply(loaded, generation);
                }
            },
            Qt::QueuedConnection);
        if (loaded->lines->coloredPartly()) {
            std::shared_ptr<const CodeLines> whole = CodeLines::make(loaded->entry.source, language);
            QMetaObject::invokeMethod(
                qApp,
                [self, whole, id, generation] {
                    if (self && self->generation_ == generation && self->loadedID_ == id) {
                        // The lines coloured in part are freed on a worker.
                        std::shared_ptr<const CodeLines> partly = self->lines_.lines();
                        self->lines_.setColoredLines(whole);
                        blockingWorkPool().start([partly = std::move(partly)]() mutable { partly.reset(); });
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

void PreviewStageModel::apply(const std::shared_ptr<Loaded>& loaded, quint64 generation) {
    if (generation != generation_) {
        return;
    }
    setLoading(false);
    if (loaded->id == loadedID_ && loaded->entry.fingerprint == entry_.fingerprint &&
        loaded->entry.source == entry_.source) {
        return;
    }
    loadedID_ = loaded->id;
    // What was shown until now is freed on a worker: a long file's rows and
    // lines are hundreds of thousands of strings.
    auto shown = std::make_shared<Loaded>();
    shown->entry = std::exchange(entry_, loaded->entry);
    shown->markdownRows = markdown_.rows();
    shown->plainText = plainText_.page();
    shown->lines = lines_.lines();
    markdown_.setRows(loaded->markdownRows);
    plainText_.setPage(loaded->plainText);
    lines_.setLines(loaded->lines);
    blockingWorkPool().start([shown = std::move(shown)]() mutable { shown.reset(); });
    Q_EMIT contentChanged();
}

void PreviewStageModel::goBack() {
    if (std::optional<QString> path = history_.goBack()) {
        Q_EMIT historyChanged();
        openNavPath(*path);
    }
}

void PreviewStageModel::goForward() {
    if (std::optional<QString> path = history_.goForward()) {
        Q_EMIT historyChanged();
        openNavPath(*path);
    }
}

void PreviewStageModel::openNavPath(const QString& path) {
    if (!session_) {
        return;
    }
    for (const FileNode& root : session_->workspaces()->workspaces()) {
        for (const FileNode& file : root.allFiles()) {
            if (file.pathLabel == path) {
                session_->tabs()->openFile(file.id, false);
                return;
            }
        }
    }
}

void PreviewStageModel::reload() {
    if (file_.node()) {
        previewCache().invalidate(file_.id());
        // The same text read again is shown again (a fresh copy for views
        // that keep their own state).
        entry_.fingerprint.clear();
    }
    ++reloadEpoch_;
    Q_EMIT reloadEpochChanged();
    startLoad();
}

} // namespace mirel::app
