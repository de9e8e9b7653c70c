#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Preview/FileNavigationHistory.h"
#include "Preview/FilePreviewCache.h"
#include "Values/SessionKitValues.h"
#include "Views/MarkdownPageModel.h"
#include "Views/PlainTextPageModel.h"
#include "Views/PreviewCodeLines.h"

namespace mirel::app {

class AppSession;

// What one preview stage shows of its file, worked out off the main thread.
//
// Setting `file` records it in the stage's back/forward history, puts the
// application's preview mode back to rendered (unless the file is shown as
// source code anyway), and loads it on a worker thread: its fingerprint
// (modification time and size), then its text through the process-wide
// preview cache and the capped reader (a large file gives its head and
// `truncated`, a binary one no text and `binary`), its Markdown document cut
// into the page's rows, a plain-text file's page, and its lines, coloured
// for a source file of a known language. The result
// lands on the main thread; one that a later file or reload overtook is
// dropped. A change of the workspace trees, or a watched folder reported
// changed, checks the fingerprint again, and a changed file is shown anew.
//
// `kind`: "" (no file), "markdown", "htmlWeb", "plainText", "source" or
// "image" (a picture format this build can decode, by its name).
class PreviewStageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY sessionChanged)
    // A file node value; anything else (undefined, {}) shows no file.
    Q_PROPERTY(QVariant file READ fileVariant WRITE setFileVariant NOTIFY fileChanged)
    // In the IDE centre column (else in the inspector).
    Q_PROPERTY(bool fillsWindow READ fillsWindow WRITE setFillsWindow NOTIFY fillsWindowChanged)

    Q_PROPERTY(QString kind READ kind NOTIFY fileChanged)
    Q_PROPERTY(QString breadcrumbs READ breadcrumbs NOTIFY fileChanged)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY fileChanged)
    // Absolute path of the file (empty when its id names none), the
    // workspace root that holds it, and the file as a URL.
    Q_PROPERTY(QString filePath READ filePath NOTIFY fileChanged)
    Q_PROPERTY(QString rootPath READ rootPath NOTIFY fileChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl NOTIFY fileChanged)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The id whose content the members below hold ("" before the first load).
    Q_PROPERTY(QString loadedID READ loadedID NOTIFY contentChanged)
    Q_PROPERTY(QString source READ source NOTIFY contentChanged)
    // The Markdown page's rows (long blocks cut into parts).
    Q_PROPERTY(mirel::app::MarkdownPageModel* markdown READ markdown CONSTANT)
    // A plain-text file's page.
    Q_PROPERTY(mirel::app::PlainTextPageModel* plainText READ plainText CONSTANT)
    Q_PROPERTY(mirel::app::PreviewCodeLines* lines READ lines CONSTANT)
    Q_PROPERTY(bool truncated READ truncated NOTIFY contentChanged)
    Q_PROPERTY(bool binary READ binary NOTIFY contentChanged)
    // Not a regular file (a pipe, a device, a folder behind a link): shown
    // as such, never read.
    Q_PROPERTY(bool special READ special NOTIFY contentChanged)
    Q_PROPERTY(qint64 fileSize READ fileSize NOTIFY contentChanged)
    // An image file too large to decode for a preview.
    Q_PROPERTY(bool imageTooLarge READ imageTooLarge NOTIFY contentChanged)
    // Raised by every reload; the HTML view's reload token.
    Q_PROPERTY(int reloadEpoch READ reloadEpoch NOTIFY reloadEpochChanged)

    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY historyChanged)

public:
    static constexpr qint64 kImageMaxBytes = 64ll * 1024 * 1024;
    // About this many characters of a source file are coloured before it is
    // first shown; the rest follows.
    static constexpr qsizetype kColorFirst = 24 * 1024;

    explicit PreviewStageModel(QObject* parent = nullptr);
    ~PreviewStageModel() override;

    // The cache every stage of the process shares (64 files).
    static FilePreviewCache& previewCache();
    // The kind a file of this name shows as ("" for an empty name).
    static QString kindFor(const QString& fileName);

    QObject* session() const;
    void setSession(QObject* session);
    const FileNodeValue& file() const { return file_; }
    void setFile(const FileNodeValue& file);
    QVariant fileVariant() const { return QVariant::fromValue(file_); }
    void setFileVariant(const QVariant& file) {
        setFile(file.metaType() == QMetaType::fromType<FileNodeValue>() ? file.value<FileNodeValue>() : FileNodeValue());
    }
    bool fillsWindow() const { return fillsWindow_; }
    void setFillsWindow(bool fills);

    QString kind() const { return kind_; }
    QString breadcrumbs() const;
    QString languageLabel() const;
    QString filePath() const { return filePath_; }
    QString rootPath() const;
    QUrl fileUrl() const { return filePath_.isEmpty() ? QUrl() : QUrl::fromLocalFile(filePath_); }
    bool loading() const { return loading_; }
    QString loadedID() const { return loadedID_; }
    QString source() const { return entry_.source; }
    MarkdownPageModel* markdown() { return &markdown_; }
    PlainTextPageModel* plainText() { return &plainText_; }
    PreviewCodeLines* lines() { return &lines_; }
    bool truncated() const { return entry_.truncated; }
    bool binary() const { return entry_.binary; }
    bool special() const { return entry_.special; }
    qint64 fileSize() const { return entry_.fileSize; }
    bool imageTooLarge() const { return kind_ == QStringLiteral("image") && entry_.fileSize > kImageMaxBytes; }
    int reloadEpoch() const { return reloadEpoch_; }
    bool canGoBack() const { return history_.canGoBack(); }
    bool canGoForward() const { return history_.canGoForward(); }
    const FileNavigationHistory& history() const { return history_; }

    // A step through the history: the file now at that place is opened
    // (nothing when no loaded file carries its path label).
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    // Reads the file again even when it looks unchanged.
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void sessionChanged();
    void fileChanged();
    void fillsWindowChanged();
    void loadingChanged();
    void contentChanged();
    void reloadEpochChanged();
    void historyChanged();

private:
    struct Loaded;
    void syncPreviewMode();
    void startLoad();
    void apply(const std::shared_ptr<Loaded>& loaded, quint64 generation);
    void openNavPath(const QString& path);
    void setLoading(bool loading);

    QPointer<AppSession> session_;
    QMetaObject::Connection treesChanged_;
    QMetaObject::Connection foldersChanged_;
    FileNodeValue file_;
    bool fillsWindow_ = true;
    QString kind_;
    QString filePath_;
    FileNavigationHistory history_{100};

    bool loading_ = false;
    quint64 generation_ = 0;
    QString loadedID_;
    FilePreviewEntry entry_;
    MarkdownPageModel markdown_;
    PlainTextPageModel plainText_;
    PreviewCodeLines lines_;
    int reloadEpoch_ = 0;
};

} // namespace mirel::app
