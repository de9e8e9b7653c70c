#pragma once

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QPointF>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "Seams/LogEvent.h"
#include "Terminal/PtyProcess.h"
#include "Terminal/TerminalRowPainter.h"

namespace mirel::app {

// The terminal view: a process on a pseudo-terminal, its screen as libvterm
// parses it, drawn by this item in the code font.
//
// The process's output is read and parsed on the process's own I/O thread;
// the item only learns that something changed and asks for one repaint, so a
// flood of output costs at most one drawing per frame. Each visible line is
// drawn into an image once and kept while it is unchanged, so scrolling and
// re-showing reuse what was drawn.
//
// Keys, pastes (bracketed when the program asks), selection and copy, the
// wheel over the scrollback, Ctrl+click on paths and web links, and images
// pasted as files are handled here.
class MirelTerminalView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Terminal views belong to the session's process hub")
    Q_PROPERTY(int columns READ columns NOTIFY gridSizeChanged)
    Q_PROPERTY(int rows READ rows NOTIFY gridSizeChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

public:
    using OpenFileHandler =
        std::function<void(const QUrl&, std::optional<int> line, std::optional<int> column)>;
    using RevealDirectoryHandler = std::function<void(const QUrl&)>;

    explicit MirelTerminalView(QQuickItem* parent = nullptr);
    ~MirelTerminalView() override;

    // Starts `spec` on a new pseudo-terminal sized to the view's grid. A view
    // runs one process in its life; later calls do nothing.
    void startProcess(PtyProcess::Spec spec);
    // Ends the process and its session (see PtyProcess); the screen stays.
    void terminate();
    // Sends text to the process as if the user had typed it.
    void send(const QString& text);

    // The light or dark colours; nothing happens when they are already set.
    void applyTheme(bool isDark);
    std::optional<bool> lastAppliedDark() const { return lastAppliedDark_; }

    // The paste command: non-empty clipboard text is typed (as one paste);
    // otherwise an image is saved as a PNG file and its quoted path typed.
    Q_INVOKABLE void paste();
    // Copies the selection to the clipboard.
    Q_INVOKABLE void copy();
    // The link-open hook: an existing path opens in the application; else a
    // web link (http or https only) opens in the browser.
    void openLink(const QString& link);

    QUrl workingDirectoryURL() const { return workingDirectoryURL_; }
    void setWorkingDirectoryURL(const QUrl& url) { workingDirectoryURL_ = url; }
    std::shared_ptr<LogSink> pathLogger() const { return pathLogger_; }
    void setPathLogger(std::shared_ptr<LogSink> logger) { pathLogger_ = std::move(logger); }
    void setOnOpenFile(OpenFileHandler handler) { onOpenFile_ = std::move(handler); }
    void setOnRevealDirectory(RevealDirectoryHandler handler) { onRevealDirectory_ = std::move(handler); }
    // Folders inside which a clicked path may be opened; with none, only the
    // working directory's tree.
    void setLinkRoots(const QStringList& folders) { linkRoots_ = folders; }
    // Where web links go (the desktop's browser unless replaced).
    void setExternalUrlOpener(std::function<void(const QUrl&)> opener) {
        openExternalUrl_ = std::move(opener);
    }

    int columns() const;
    int rows() const;
    // Buffer lines above the top visible row.
    int displayOffset() const;
    // Lines the view is scrolled back from the live screen.
    int scrollOffset() const;
    void scrollBy(int lines); // positive: back into the scrollback
    // A buffer line's text, trailing blanks trimmed; none past the buffer.
    std::optional<QString> bufferLine(int index) const;
    // The visible text, rows joined by "\n".
    QString screenText() const;
    QString selectedText() const;
    const TerminalCellMetrics& cellMetrics() const { return metrics_; }
    // The size that exactly fits the character grid.
    QSizeF gridFrameSize() const;
    std::optional<pid_t> processId() const;
    bool isRunning() const { return running_; }
    QString title() const { return title_; }
    // Repaints done so far (at most one per frame).
    quint64 framesDrawn() const { return framesDrawn_.load(); }

    struct LineContext {
        QString line;
        int column = 0; // into `line`'s UTF-16 text
    };
    // The buffer line under a point of the item and the column under it.
    std::optional<LineContext> lineContext(QPointF position) const;

Q_SIGNALS:
    void gridSizeChanged();
    void runningChanged();
    void titleChanged();
    void processStartFailed(const QString& reason);
    void processExited(int status);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Core;
    // A cell by a position that stays put while the scrollback rolls:
    // absolute line index + lines dropped so far.
    struct CellPos {
        qint64 line = 0;
        int column = 0;
        friend bool operator==(const CellPos&, const CellPos&) = default;
        friend auto operator<=>(const CellPos&, const CellPos&) = default;
    };

    bool handlePathLink(const QString& line, int column);
    void screenChanged();
    // Output repaints no sooner than a display frame after the last drawing
    // (a flood is drawn once a frame, not once per piece parsed), and no
    // sooner than two while output scrolls more than a screenful between
    // drawings: nobody reads a flood, and the drawing time it saves goes to
    // taking the output in.
    void scheduleOutputRepaint();
    // The parser held the screen when a frame wanted it: asks again shortly.
    void retryRepaint();
    void updateGrid();
    void typeBytes(const QByteArray& bytes);
    void pasteText(const QString& text);
    void pasteImage(const QImage& image, const QByteArray& png);
    CellPos cellAt(QPointF position) const;
    void selectWordAt(QPointF position);
    void selectLineAt(QPointF position);
    void publishSelection();
    bool sendKey(QKeyEvent* event);

    std::shared_ptr<Core> core_;
    std::unique_ptr<PtyProcess> process_;
    bool started_ = false;
    bool running_ = false;
    QString title_;

    TerminalCellMetrics metrics_;
    std::optional<bool> lastAppliedDark_;
    bool dark_ = false;
    bool focused_ = false;

    QUrl workingDirectoryURL_;
    std::shared_ptr<LogSink> pathLogger_;
    OpenFileHandler onOpenFile_;
    RevealDirectoryHandler onRevealDirectory_;
    QStringList linkRoots_;
    std::function<void(const QUrl&)> openExternalUrl_;

    bool selecting_ = false;
    bool hasSelection_ = false;
    CellPos selectionAnchor_;
    CellPos selectionHead_;
    QElapsedTimer lastDoubleClick_;
    QPointF lastDoubleClickPos_;
    qreal wheelRemainder_ = 0;

    std::atomic<quint64> framesDrawn_{0};
    QElapsedTimer clock_;
    std::atomic<qint64> lastFrameAt_{std::numeric_limits<qint64>::min() / 2}; // ms on clock_
    // Lines scrolled off by the last drawing, and whether a screenful or more
    // had scrolled off since the one before it.
    uint64_t scrolledAtFrame_ = 0;
    std::atomic<bool> flooding_{false};
    QTimer repaintTimer_;
};

} // namespace mirel::app
