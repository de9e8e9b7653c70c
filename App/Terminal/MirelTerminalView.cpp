#include "Terminal/MirelTerminalView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <QScreen>
#include <QStyleHints>
#include <QtConcurrent/QtConcurrentRun>

#include "Logging/InMemoryLogSink.h"
#include "Seams/BlockingWork.h"
#include "Terminal/TerminalImagePasteStore.h"
#include "Terminal/TerminalPathLinkResolver.h"
#include "Terminal/TerminalScreen.h"

namespace mirel::app {

namespace {

// The code font's size in the terminal, in logical pixels.
constexpr qreal terminalFontSize = 12.5;
constexpr double pasteTimeToLive = 86400;
constexpr int wheelLinesPerNotch = 3;

const QString& startFailedText() {
    static const QString text = QStringLiteral("无法启动终端：");
    return text;
}

size_t hashLine(const TerminalLine& line, const TerminalRowPainter::Overlay& overlay, bool dark, qreal dpr,
                int columns) {
    size_t h = qHashMulti(0, dark, dpr, columns, overlay.cursorColumn, static_cast<int>(overlay.cursorShape),
                          overlay.focused, overlay.selectionFrom, overlay.selectionTo);
    for (const TerminalCell& c : line) {
        h = qHashMulti(h, static_cast<uint>(c.ch), static_cast<uint>(c.combining[0]), c.fg.bits, c.bg.bits,
                       c.attrs, c.width);
    }
    return h;
}

// The row images of one view, kept while they are unchanged. Lives on the
// render thread with the scene graph.
class TerminalNode final : public QSGNode {
public:
    struct Entry {
        TerminalLine cells;
        TerminalRowPainter::Overlay overlay;
        bool dark = false;
        qreal dpr = 1;
        int columns = 0;
        QSGTexture* texture = nullptr;
        quint64 lastUsed = 0;
    };

    explicit TerminalNode(QQuickWindow* window) {
        background = window->createRectangleNode();
        appendChildNode(background);
    }
    ~TerminalNode() override {
        for (auto& [key, entry] : cache) {
            delete entry.texture;
        }
    }

    QSGTexture* texture(QQuickWindow* window, const TerminalLine& cells,
                        const TerminalRowPainter::Overlay& overlay, const TerminalPalette& palette, qreal dpr,
                        int columns) {
        const size_t key = hashLine(cells, overlay, palette.dark, dpr, columns);
        auto found = cache.find(key);
        if (found != cache.end()) {
            Entry& e = found->second;
            if (e.dark == palette.dark && e.dpr == dpr && e.columns == columns && e.overlay == overlay &&
                e.cells == cells) {
                e.lastUsed = frame;
                return e.texture;
            }
            delete e.texture;
            cache.erase(found);
        }
        const QImage image = painter->paint(cells, columns, overlay, palette, dpr);
        QSGTexture* texture = window->createTextureFromImage(image);
        cache.emplace(key, Entry{cells, overlay, palette.dark, dpr, columns, texture, frame});
        return texture;
    }

    // Keeps what this frame used and a little more for lines that come back
    // (a cursor blinking between two states, short scrolls).
    void evict(size_t keep) {
        if (cache.size() <= keep) {
            return;
        }
        std::vector<std::pair<quint64, size_t>> ages;
        ages.reserve(cache.size());
        for (const auto& [key, entry] : cache) {
            if (entry.lastUsed != frame) {
                ages.emplace_back(entry.lastUsed, key);
            }
        }
        std::sort(ages.begin(), ages.end());
        for (const auto& [age, key] : ages) {
            if (cache.size() <= keep) {
                break;
            }
            auto it = cache.find(key);
            delete it->second.texture;
            cache.erase(it);
        }
    }

    QSGRectangleNode* background = nullptr;
    std::vector<QSGImageNode*> rows;
    std::unique_ptr<TerminalRowPainter> painter;
    std::unordered_map<size_t, Entry> cache;
    quint64 frame = 0;
};

VTermModifier modifiersOf(Qt::KeyboardModifiers m) {
    int out = VTERM_MOD_NONE;
    if (m & Qt::ShiftModifier) {
        out |= VTERM_MOD_SHIFT;
    }
    if (m & Qt::ControlModifier) {
        out |= VTERM_MOD_CTRL;
    }
    if (m & Qt::AltModifier) {
        out |= VTERM_MOD_ALT;
    }
    return static_cast<VTermModifier>(out);
}

std::optional<VTermKey> specialKey(int key, Qt::KeyboardModifiers m) {
    const bool keypad = m & Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Return:
        return VTERM_KEY_ENTER;
    case Qt::Key_Enter:
        return keypad ? VTERM_KEY_KP_ENTER : VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    }
    return std::nullopt;
}

// The byte xterm sends for Ctrl with a key that is not a letter.
std::optional<char> controlByte(int key) {
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return '\0';
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return '\x1b';
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return '\x1c';
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return '\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return '\x1e';
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return '\x1f';
    default:
        return std::nullopt;
    }
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || QStringLiteral("/._~+-:@%#=?&,").contains(c);
}

// An http or https address around `column` of `line`.
std::optional<QString> webLinkAt(const QString& line, int column) {
    static const QRegularExpression link(
        QStringLiteral(R"(https?://[^\s<>"'`\x{3000}-\x{303f}\x{ff01}-\x{ff5e}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = link.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        if (column >= m.capturedStart() && column < m.capturedEnd()) {
            QString text = m.captured();
            while (!text.isEmpty() && QStringLiteral(".,;:!?)]}").contains(text.back())) {
                text.chop(1);
            }
            return text;
        }
    }
    return std::nullopt;
}

bool isInside(const QString& canonicalPath, const QString& canonicalRoot) {
    if (canonicalRoot.isEmpty()) {
        return false;
    }
    if (canonicalRoot == QLatin1String("/")) {
        return true;
    }
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

} // namespace

struct MirelTerminalView::Core {
    explicit Core(int rows, int columns) : screen(rows, columns) {}
    mutable std::mutex lock;
    TerminalScreen screen;
    PtyProcess* process = nullptr; // the one the view owns, under `lock`
    std::atomic<bool> changePosted{false};
};

MirelTerminalView::MirelTerminalView(QQuickItem* parent)
    : QQuickItem(parent), metrics_(TerminalCellMetrics::forCodeFont(terminalFontSize)),
      pathLogger_(std::make_shared<InMemoryLogSink>()),
      openExternalUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setFlag(ItemHasContents);
    setFlag(ItemAcceptsInputMethod);
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton);
    setCursor(Qt::IBeamCursor);
    clock_.start();
    repaintTimer_.setSingleShot(true);
    repaintTimer_.setTimerType(Qt::PreciseTimer);
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { update(); });
    core_ = std::make_shared<Core>(24, 80);
    core_->screen.setOutputHandler([core = core_.get()](const char* bytes, size_t length) {
        // Called with the core's lock held, from a key, a paste or the parser.
        if (core->process) {
            core->process->write(QByteArray(bytes, static_cast<qsizetype>(length)));
        }
    });
}

MirelTerminalView::~MirelTerminalView() {
    terminate();
}

void MirelTerminalView::startProcess(PtyProcess::Spec spec) {
    if (started_) {
        return;
    }
    started_ = true;
    {
        std::lock_guard g(core_->lock);
        spec.rows = core_->screen.rows();
        spec.columns = core_->screen.columns();
    }
    Core* core = core_.get();
    PtyProcess::Callbacks callbacks;
    callbacks.output = [this, core](const char* bytes, size_t length) {
        {
            std::lock_guard g(core->lock);
            core->screen.feed(bytes, length);
        }
        // One pending notice at a time: the item repaints once for however
        // much arrived meanwhile. The process (and with it this callback) is
        // gone before the item is.
        if (!core->changePosted.exchange(true)) {
            QMetaObject::invokeMethod(this, &MirelTerminalView::screenChanged, Qt::QueuedConnection);
        }
    };
    callbacks.startFailed = [this](const QString& reason) {
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                {
                    std::lock_guard g(core_->lock);
                    core_->screen.feedText(QStringLiteral("\x1b[31m") + startFailedText() + reason +
                                           QStringLiteral("\x1b[0m\r\n"));
                }
                update();
                if (running_) {
                    running_ = false;
                    Q_EMIT runningChanged();
                }
                Q_EMIT processStartFailed(reason);
            },
            Qt::QueuedConnection);
    };
    callbacks.exited = [this](int status) {
        QMetaObject::invokeMethod(
            this,
            [this, status] {
                if (running_) {
                    running_ = false;
                    Q_EMIT runningChanged();
                }
                Q_EMIT processExited(status);
            },
            Qt::QueuedConnection);
    };
    std::lock_guard g(core_->lock); // output waits until the process is known
    process_ = std::make_unique<PtyProcess>(std::move(spec), std::move(callbacks));
    core_->process = process_.get();
    running_ = process_->isRunning();
    if (running_) {
        QMetaObject::invokeMethod(this, &MirelTerminalView::runningChanged, Qt::QueuedConnection);
    }
}

void MirelTerminalView::terminate() {
    if (!process_) {
        return;
    }
    {
        std::lock_guard g(core_->lock);
        core_->process = nullptr;
    }
    // Not under the lock: the destructor waits for a running output callback,
    // which takes that lock.
    process_.reset();
    if (running_) {
        running_ = false;
        Q_EMIT runningChanged();
    }
}

void MirelTerminalView::send(const QString& text) {
    typeBytes(text.toUtf8());
}

void MirelTerminalView::typeBytes(const QByteArray& bytes) {
    std::lock_guard g(core_->lock);
    core_->screen.setScrollOffset(0);
    core_->screen.type(bytes);
    update();
}

void MirelTerminalView::applyTheme(bool isDark) {
    if (lastAppliedDark_ == isDark) {
        return;
    }
    lastAppliedDark_ = isDark;
    dark_ = isDark;
    update();
}

int MirelTerminalView::columns() const {
    std::lock_guard g(core_->lock);
    return core_->screen.columns();
}

int MirelTerminalView::rows() const {
    std::lock_guard g(core_->lock);
    return core_->screen.rows();
}

int MirelTerminalView::displayOffset() const {
    std::lock_guard g(core_->lock);
    return core_->screen.displayTop();
}

int MirelTerminalView::scrollOffset() const {
    std::lock_guard g(core_->lock);
    return core_->screen.scrollOffset();
}

void MirelTerminalView::scrollBy(int lines) {
    std::lock_guard g(core_->lock);
    core_->screen.setScrollOffset(core_->screen.scrollOffset() + lines);
    update();
}

std::optional<QString> MirelTerminalView::bufferLine(int index) const {
    std::lock_guard g(core_->lock);
    return core_->screen.lineText(index);
}

QString MirelTerminalView::screenText() const {
    std::lock_guard g(core_->lock);
    const TerminalScreen& s = core_->screen;
    QStringList lines;
    for (int r = 0; r < s.rows(); ++r) {
        lines << s.lineText(s.displayTop() + r).value_or(QString());
    }
    return lines.join(QLatin1Char('\n'));
}

QString MirelTerminalView::selectedText() const {
    if (!hasSelection_) {
        return {};
    }
    const CellPos from = std::min(selectionAnchor_, selectionHead_);
    const CellPos to = std::max(selectionAnchor_, selectionHead_);
    std::lock_guard g(core_->lock);
    const auto dropped = static_cast<qint64>(core_->screen.droppedLines());
    const qint64 first = from.line - dropped;
    const qint64 last = to.line - dropped;
    if (last < 0) {
        return {};
    }
    return core_->screen.text(static_cast<int>(std::max<qint64>(0, first)), first < 0 ? 0 : from.column,
                              static_cast<int>(last), to.column);
}

QSizeF MirelTerminalView::gridFrameSize() const {
    std::lock_guard g(core_->lock);
    return {core_->screen.columns() * metrics_.width, core_->screen.rows() * metrics_.height};
}

std::optional<pid_t> MirelTerminalView::processId() const {
    return process_ ? process_->pid() : std::nullopt;
}

void MirelTerminalView::screenChanged() {
    core_->changePosted = false;
    QString title;
    {
        std::lock_guard g(core_->lock);
        title = core_->screen.title();
    }
    if (title != title_) {
        title_ = title;
        Q_EMIT titleChanged();
    }
    scheduleOutputRepaint();
}

void MirelTerminalView::scheduleOutputRepaint() {
    const QScreen* screen = window() ? window()->screen() : nullptr;
    const qreal rate = screen && screen->refreshRate() >= 30 ? screen->refreshRate() : 60;
    const auto interval = static_cast<qint64>(1000 / rate) * (flooding_.load() ? 2 : 1);
    const qint64 since = clock_.elapsed() - lastFrameAt_.load();
    if (since >= interval) {
        repaintTimer_.stop();
        update();
    } else if (!repaintTimer_.isActive()) {
        repaintTimer_.start(static_cast<int>(interval - since));
    }
}

void MirelTerminalView::retryRepaint() {
    if (!repaintTimer_.isActive()) {
        repaintTimer_.start(2);
    }
}

void MirelTerminalView::updateGrid() {
    if (width() <= 0 || height() <= 0 || metrics_.width <= 0 || metrics_.height <= 0) {
        return;
    }
    const int cols = std::max(1, static_cast<int>(std::floor(width() / metrics_.width)));
    const int rowCount = std::max(1, static_cast<int>(std::floor(height() / metrics_.height)));
    {
        std::lock_guard g(core_->lock);
        if (cols == core_->screen.columns() && rowCount == core_->screen.rows()) {
            return;
        }
        core_->screen.resize(rowCount, cols);
        if (core_->process) {
            core_->process->resize(rowCount, cols);
        }
    }
    Q_EMIT gridSizeChanged();
    update();
}

void MirelTerminalView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        updateGrid();
        update();
    }
}

void MirelTerminalView::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) {
        update();
    }
}

QSGNode* MirelTerminalView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    if (!win) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<TerminalNode*>(old);
    if (!node) {
        node = new TerminalNode(win);
    }
    if (!node->painter || node->painter->metrics() != metrics_) {
        node->painter = std::make_unique<TerminalRowPainter>(metrics_.fontPixelSize);
        for (auto& [key, entry] : node->cache) {
            delete entry.texture;
        }
        node->cache.clear();
    }
    const TerminalPalette& palette = TerminalPalette::forAppearance(dark_);
    const qreal dpr = win->effectiveDevicePixelRatio();
    node->background->setRect(boundingRect());
    node->background->setColor(palette.background);

    // Copy what is visible; the parser waits meanwhile, so this stays short.
    // While the parser is busy with a piece of a flood, the frame keeps what
    // it showed and the item asks again, rather than wait.
    std::unique_lock screenLock(core_->lock, std::try_to_lock);
    if (!screenLock.owns_lock()) {
        if (node->rows.size() > 0) {
            QMetaObject::invokeMethod(this, &MirelTerminalView::retryRepaint, Qt::QueuedConnection);
            return node;
        }
        screenLock.lock();
    }
    ++node->frame;
    framesDrawn_.fetch_add(1);
    lastFrameAt_ = clock_.elapsed();
    int rowCount = 0;
    int cols = 0;
    int top = 0;
    qint64 dropped = 0;
    int cursorRow = -1;
    int cursorColumn = 0;
    TerminalScreen::CursorShape shape = TerminalScreen::CursorShape::block;
    std::vector<TerminalLine> lines;
    {
        const TerminalScreen& s = core_->screen;
        rowCount = s.rows();
        cols = s.columns();
        top = s.displayTop();
        dropped = static_cast<qint64>(s.droppedLines());
        const uint64_t scrolled = s.linesScrolledOff();
        flooding_ = scrolled - scrolledAtFrame_ >= static_cast<uint64_t>(rowCount);
        scrolledAtFrame_ = scrolled;
        lines.resize(static_cast<size_t>(rowCount));
        for (int r = 0; r < rowCount; ++r) {
            s.line(top + r, lines[static_cast<size_t>(r)]);
        }
        if (s.cursorVisible()) {
            const int row = s.scrollbackSize() + s.cursorRow() - top;
            if (row >= 0 && row < rowCount) {
                cursorRow = row;
                cursorColumn = std::clamp(s.cursorColumn(), 0, cols - 1);
            }
        }
        shape = s.cursorShape();
    }
    screenLock.unlock();

    const CellPos selFrom = std::min(selectionAnchor_, selectionHead_);
    const CellPos selTo = std::max(selectionAnchor_, selectionHead_);
    while (node->rows.size() > static_cast<size_t>(rowCount)) {
        QSGImageNode* image = node->rows.back();
        node->rows.pop_back();
        node->removeChildNode(image);
        delete image;
    }
    for (int r = 0; r < rowCount; ++r) {
        TerminalRowPainter::Overlay overlay;
        if (r == cursorRow) {
            overlay.cursorColumn = cursorColumn;
            overlay.cursorShape = shape;
            overlay.focused = focused_;
        }
        const qint64 stable = top + r + dropped;
        if (hasSelection_ && stable >= selFrom.line && stable <= selTo.line) {
            overlay.selectionFrom = stable == selFrom.line ? selFrom.column : 0;
            overlay.selectionTo = stable == selTo.line ? selTo.column : cols - 1;
        }
        QSGTexture* texture = node->texture(win, lines[static_cast<size_t>(r)], overlay, palette, dpr, cols);
        const QSize px = texture->textureSize();
        const QRectF rect(0, r * metrics_.height, px.width() / dpr, px.height() / dpr);
        if (static_cast<size_t>(r) == node->rows.size()) {
            // A renderer may look at a node as soon as it is in the tree, so
            // it goes in with its texture.
            QSGImageNode* image = win->createImageNode();
            image->setOwnsTexture(false);
            image->setFiltering(QSGTexture::Nearest);
            image->setTexture(texture);
            image->setRect(rect);
            node->appendChildNode(image);
            node->rows.push_back(image);
            continue;
        }
        QSGImageNode* image = node->rows[static_cast<size_t>(r)];
        if (image->texture() != texture) {
            image->setTexture(texture);
        }
        if (image->rect() != rect) {
            image->setRect(rect);
        }
    }
    node->evict(static_cast<size_t>(rowCount) * 2 + 16);
    return node;
}

void MirelTerminalView::focusInEvent(QFocusEvent* event) {
    QQuickItem::focusInEvent(event);
    focused_ = true;
    {
        std::lock_guard g(core_->lock);
        core_->screen.setFocused(true);
    }
    update();
}

void MirelTerminalView::focusOutEvent(QFocusEvent* event) {
    QQuickItem::focusOutEvent(event);
    focused_ = false;
    {
        std::lock_guard g(core_->lock);
        core_->screen.setFocused(false);
    }
    update();
}

bool MirelTerminalView::sendKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    const int key = event->key();
    const bool ctrl = m & Qt::ControlModifier;
    const bool alt = m & Qt::AltModifier;
    VTermModifier mods = modifiersOf(m);
    if (key == Qt::Key_Backtab) {
        mods = static_cast<VTermModifier>(mods | VTERM_MOD_SHIFT);
    }
    std::lock_guard g(core_->lock);
    TerminalScreen& s = core_->screen;
    if (const auto special = specialKey(key, m)) {
        s.setScrollOffset(0);
        s.key(*special, mods);
        return true;
    }
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // The classic control bytes, also for Ctrl+I, J, M and [, which the
        // parser would otherwise send in its extended form.
        QByteArray bytes;
        if (alt) {
            bytes.append('\x1b');
        }
        bytes.append(static_cast<char>(key - Qt::Key_A + 1));
        s.setScrollOffset(0);
        s.type(bytes);
        return true;
    }
    if (ctrl) {
        if (const auto byte = controlByte(key)) {
            QByteArray bytes;
            if (alt) {
                bytes.append('\x1b');
            }
            bytes.append(*byte);
            s.setScrollOffset(0);
            s.type(bytes);
            return true;
        }
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    const QList<uint> codes = text.toUcs4();
    bool sent = false;
    for (uint c : codes) {
        if (c < 0x20 || c == 0x7f) {
            continue; // control characters come from the key codes above
        }
        s.character(static_cast<char32_t>(c),
                    static_cast<VTermModifier>(mods & ~VTERM_MOD_CTRL & ~VTERM_MOD_SHIFT));
        sent = true;
    }
    if (sent) {
        s.setScrollOffset(0);
    }
    return sent;
}

void MirelTerminalView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // The desktop's terminal shortcuts: Ctrl+Shift+C and V (Ctrl+C and V
    // belong to the shell), Ctrl+Insert and Shift+Insert.
    if ((m == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) ||
        (m == Qt::ControlModifier && key == Qt::Key_Insert)) {
        copy();
        event->accept();
        return;
    }
    if ((m == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V) ||
        (m == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        paste();
        event->accept();
        return;
    }
    if (m == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        scrollBy((key == Qt::Key_PageUp ? 1 : -1) * std::max(1, rows() - 1));
        event->accept();
        return;
    }
    if (sendKey(event)) {
        update();
        event->accept();
        return;
    }
    QQuickItem::keyPressEvent(event);
}

void MirelTerminalView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) {
        typeBytes(event->commitString().toUtf8());
    }
    event->accept();
}

QVariant MirelTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return QVariant::fromValue(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    case Qt::ImCursorRectangle: {
        std::lock_guard g(core_->lock);
        const TerminalScreen& s = core_->screen;
        const int row = s.scrollbackSize() + s.cursorRow() - s.displayTop();
        return QRectF(s.cursorColumn() * metrics_.width, row * metrics_.height, metrics_.width,
                      metrics_.height);
    }
    default:
        return QQuickItem::inputMethodQuery(query);
    }
}

void MirelTerminalView::paste() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime) {
        return;
    }
    const QString text = mime->text();
    if (!text.isEmpty()) {
        pasteText(text);
        return;
    }
    QByteArray png =
        mime->hasFormat(QStringLiteral("image/png")) ? mime->data(QStringLiteral("image/png")) : QByteArray();
    QImage image;
    if (png.isEmpty() && mime->hasImage()) {
        image = qvariant_cast<QImage>(mime->imageData());
    }
    if (png.isEmpty() && image.isNull()) {
        pasteText(text);
        return;
    }
    pasteImage(image, png);
}

void MirelTerminalView::pasteText(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    std::lock_guard g(core_->lock);
    core_->screen.setScrollOffset(0);
    core_->screen.paste(text);
    update();
}

void MirelTerminalView::pasteImage(const QImage& image, const QByteArray& png) {
    // Encoding and writing happen on a worker; the path is typed when done.
    QPointer<MirelTerminalView> self(this);
    const std::shared_ptr<LogSink> logger = pathLogger_;
    (void)QtConcurrent::run(&blockingWorkPool(), [image, png, logger]() -> std::optional<QString> {
        QByteArray bytes = png;
        if (bytes.isEmpty()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG")) {
                return std::nullopt;
            }
        }
        try {
            return TerminalImagePasteStore::saveAndPrune(
                       bytes, TerminalImagePasteStore::defaultCacheDirectory(),
                       QDateTime::currentDateTimeUtc(), pasteTimeToLive, logger)
                .shellEscapedPath;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }).then(this, [self](std::optional<QString> path) {
        if (!self) {
            return;
        }
        if (path) {
            self->send(*path + QLatin1Char(' '));
        } else {
            // No file: the plain paste of whatever text there is.
            const QClipboard* clipboard = QGuiApplication::clipboard();
            self->pasteText(clipboard ? clipboard->text() : QString());
        }
    });
}

void MirelTerminalView::copy() {
    const QString text = selectedText();
    if (text.isEmpty()) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

void MirelTerminalView::publishSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection()) {
        const QString text = selectedText();
        if (!text.isEmpty()) {
            clipboard->setText(text, QClipboard::Selection);
        }
    }
}

MirelTerminalView::CellPos MirelTerminalView::cellAt(QPointF position) const {
    std::lock_guard g(core_->lock);
    const TerminalScreen& s = core_->screen;
    const int col =
        std::clamp(static_cast<int>(std::floor(position.x() / metrics_.width)), 0, s.columns() - 1);
    const int row = std::clamp(static_cast<int>(std::floor(position.y() / metrics_.height)), 0, s.rows() - 1);
    return {static_cast<qint64>(s.displayTop() + row) + static_cast<qint64>(s.droppedLines()), col};
}

std::optional<MirelTerminalView::LineContext> MirelTerminalView::lineContext(QPointF position) const {
    std::lock_guard g(core_->lock);
    const TerminalScreen& s = core_->screen;
    const int c = std::max(1, s.columns());
    const int r = std::max(1, s.rows());
    const double cellW = (c * metrics_.width) / c;
    const double cellH = (r * metrics_.height) / r;
    if (!(cellW > 0) || !(cellH > 0)) {
        return std::nullopt;
    }
    const double colValue = std::floor(position.x() / cellW);
    const double rowValue = std::floor(position.y() / cellH);
    constexpr double maxInt = std::numeric_limits<int>::max() / 2;
    if (!std::isfinite(colValue) || !std::isfinite(rowValue) || std::abs(colValue) > maxInt ||
        std::abs(rowValue) > maxInt) {
        return std::nullopt;
    }
    const int column = std::clamp(static_cast<int>(colValue), 0, c - 1);
    const int requested = static_cast<int>(rowValue) + s.displayTop();
    int index = std::max(0, requested);
    if (requested >= 1 && index >= s.lineCount()) {
        index = std::max(0, s.lineCount() - 1); // every index below the count holds a line
    }
    int utf16 = 0;
    const auto text = s.lineText(index, column, &utf16);
    if (!text) {
        return std::nullopt;
    }
    return LineContext{*text, utf16};
}

bool MirelTerminalView::handlePathLink(const QString& line, int column) {
    // Only paths inside the given folders (else the working directory) count
    // as found: text a program prints cannot point the preview elsewhere.
    QStringList roots;
    for (const QString& folder :
         linkRoots_.isEmpty() ? QStringList{workingDirectoryURL_.toLocalFile()} : linkRoots_) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty()) {
            roots << canonical;
        }
    }
    const TerminalPathFileProbe probe{[roots](const QUrl& url) {
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) {
            return TerminalPathFileProbe::Answer{};
        }
        const QString canonical = info.canonicalFilePath();
        const bool allowed = std::any_of(roots.begin(), roots.end(),
                                         [&](const QString& root) { return isInside(canonical, root); });
        return allowed ? TerminalPathFileProbe::Answer{true, info.isDir()} : TerminalPathFileProbe::Answer{};
    }};
    const TerminalPathAction action = TerminalPathLinkResolver::resolve(line, column, workingDirectoryURL_,
                                                                        QDir::homePath(), probe, pathLogger_);
    switch (action.kind) {
    case TerminalPathAction::Kind::openFile:
        if (onOpenFile_) {
            onOpenFile_(action.url, action.line, action.column);
        }
        return true;
    case TerminalPathAction::Kind::revealDirectory:
        if (onRevealDirectory_) {
            onRevealDirectory_(action.url);
        }
        return true;
    case TerminalPathAction::Kind::none:
        break;
    }
    return false;
}

void MirelTerminalView::openLink(const QString& link) {
    if (handlePathLink(link, 0)) {
        return;
    }
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        if (openExternalUrl_) {
            openExternalUrl_(url);
        }
    }
}

void MirelTerminalView::mousePressEvent(QMouseEvent* event) {
    forceActiveFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->supportsSelection()) {
            pasteText(clipboard->text(QClipboard::Selection));
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QQuickItem::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    const bool tripleClick =
        lastDoubleClick_.isValid() &&
        lastDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        QLineF(pos, lastDoubleClickPos_).length() < 4;
    if (tripleClick) {
        lastDoubleClick_.invalidate();
        selectLineAt(pos);
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers m = event->modifiers();
    if ((m & Qt::ControlModifier) && !(m & Qt::ShiftModifier)) {
        if (const auto context = lineContext(pos)) {
            if (handlePathLink(context->line, context->column)) {
                event->accept();
                return;
            }
            if (const auto link = webLinkAt(context->line, context->column)) {
                openLink(*link);
                event->accept();
                return;
            }
        }
    }
    const CellPos cell = cellAt(pos);
    if ((m & Qt::ShiftModifier) && hasSelection_) {
        selectionHead_ = cell; // extends the selection
    } else {
        selectionAnchor_ = selectionHead_ = cell;
        hasSelection_ = false;
    }
    selecting_ = true;
    update();
    event->accept();
}

void MirelTerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) {
        QQuickItem::mouseMoveEvent(event);
        return;
    }
    const QPointF pos = event->position();
    // Dragging past the top or bottom edge scrolls the buffer along.
    if (pos.y() < 0) {
        scrollBy(1);
    } else if (pos.y() > height()) {
        scrollBy(-1);
    }
    selectionHead_ = cellAt(pos);
    hasSelection_ = selectionHead_ != selectionAnchor_;
    update();
    event->accept();
}

void MirelTerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (!selecting_) {
        QQuickItem::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    if (hasSelection_) {
        publishSelection();
    }
    event->accept();
}

void MirelTerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QQuickItem::mouseDoubleClickEvent(event);
        return;
    }
    lastDoubleClick_.start();
    lastDoubleClickPos_ = event->position();
    selectWordAt(event->position());
    event->accept();
}

void MirelTerminalView::selectWordAt(QPointF position) {
    const CellPos cell = cellAt(position);
    TerminalLine cells;
    {
        std::lock_guard g(core_->lock);
        core_->screen.line(static_cast<int>(cell.line - static_cast<qint64>(core_->screen.droppedLines())),
                           cells);
    }
    if (cells.empty()) {
        return;
    }
    auto charAt = [&](int c) {
        const TerminalCell& tc = cells[static_cast<size_t>(c)];
        if (tc.width == 0 && c > 0) {
            return QChar(0x4e00); // the right half of a wide character: part of a word
        }
        return tc.ch == 0 || tc.ch > 0xffff ? QChar(u' ') : QChar(static_cast<char16_t>(tc.ch));
    };
    int from = cell.column;
    int to = cell.column;
    if (isWordChar(charAt(cell.column))) {
        while (from > 0 && isWordChar(charAt(from - 1))) {
            --from;
        }
        while (to + 1 < static_cast<int>(cells.size()) && isWordChar(charAt(to + 1))) {
            ++to;
        }
    }
    selectionAnchor_ = {cell.line, from};
    selectionHead_ = {cell.line, to};
    hasSelection_ = true;
    selecting_ = false;
    publishSelection();
    update();
}

void MirelTerminalView::selectLineAt(QPointF position) {
    const CellPos cell = cellAt(position);
    selectionAnchor_ = {cell.line, 0};
    selectionHead_ = {cell.line, std::max(0, columns() - 1)};
    hasSelection_ = true;
    selecting_ = false;
    publishSelection();
    update();
}

void MirelTerminalView::wheelEvent(QWheelEvent* event) {
    qreal notches = event->angleDelta().y() / 120.0;
    if (notches == 0 && !event->pixelDelta().isNull()) {
        notches = event->pixelDelta().y() / (metrics_.height * wheelLinesPerNotch);
    }
    wheelRemainder_ += notches * wheelLinesPerNotch;
    const int lines = static_cast<int>(wheelRemainder_);
    wheelRemainder_ -= lines;
    if (lines == 0) {
        event->accept();
        return;
    }
    bool alternate = false;
    {
        std::lock_guard g(core_->lock);
        alternate = core_->screen.altScreen();
        if (alternate) {
            // A full-screen program has no scrollback: the wheel moves its
            // cursor as the arrow keys do.
            for (int i = 0; i < std::abs(lines); ++i) {
                core_->screen.key(lines > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
            }
        }
    }
    if (!alternate) {
        scrollBy(lines);
    }
    event->accept();
}

} // namespace mirel::app
