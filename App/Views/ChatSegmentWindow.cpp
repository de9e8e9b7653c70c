#include "Views/ChatSegmentWindow.h"

#include <algorithm>
#include <cmath>

namespace mirel::app {

namespace {

bool differs(qreal a, qreal b) {
    return std::abs(a - b) > 0.01;
}

} // namespace

QVariant ChatSegmentWindow::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= past_ - first_) {
        return {};
    }
    const size_t row = first_ + size_t(index.row());
    switch (role) {
    case ModelDataRole: {
        const MarkdownSegment& segment = rows_[row];
        return QVariantMap{
            {QStringLiteral("kind"), segment.kind},
            {QStringLiteral("html"), segment.html},
            {QStringLiteral("paragraphs"), segment.paragraphs},
            {QStringLiteral("block"), segment.block},
            {QStringLiteral("naturalWidth"), segment.naturalWidth},
            {QStringLiteral("continues"), segment.continues},
        };
    }
    case IndexRole:
        return int(row);
    case YRole:
        return offsets_[row];
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatSegmentWindow::roleNames() const {
    return {{ModelDataRole, "modelData"}, {IndexRole, "index"}, {YRole, "rowY"}};
}

void ChatSegmentWindow::setBody(ChatMarkdownBody* body) {
    if (body == body_) {
        return;
    }
    if (body_) {
        QObject::disconnect(rowsConnection_);
    }
    body_ = body;
    if (body_) {
        rowsConnection_ =
            connect(body_->segments(), &RowListModel::rowsReplaced, this, &ChatSegmentWindow::takeRows);
    }
    Q_EMIT bodyChanged();
    takeRows();
}

void ChatSegmentWindow::setWidth(qreal width) {
    if (!differs(width, width_)) {
        return;
    }
    width_ = width;
    // Rows out of the window are guessed again; those in it are laid out
    // anew by their views, which report any new height.
    for (size_t i = 0; i < measured_.size(); ++i) {
        if (i < first_ || i >= past_) {
            measured_[i] = -1;
        }
    }
    Q_EMIT widthChanged();
    estimate(0);
    relayout();
    updateWindow();
}

void ChatSegmentWindow::setTop(qreal top) {
    if (top != top_) {
        top_ = top;
        Q_EMIT topChanged();
        scheduleWindow();
    }
}

void ChatSegmentWindow::setBottom(qreal bottom) {
    if (bottom != bottom_) {
        bottom_ = bottom;
        Q_EMIT bottomChanged();
        scheduleWindow();
    }
}

void ChatSegmentWindow::scheduleWindow() {
    // The view moving (the list scrolled, a row above laid out again) moves
    // the window once the change has run its course: building rows from
    // inside it would change the heights the change is working out.
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            updateWindow();
        },
        Qt::QueuedConnection);
}

void ChatSegmentWindow::setMargin(qreal margin) {
    if (differs(margin, margin_)) {
        margin_ = margin;
        Q_EMIT marginChanged();
        scheduleWindow();
    }
}

void ChatSegmentWindow::setGap(qreal gap) {
    if (differs(gap, gap_)) {
        gap_ = gap;
        Q_EMIT gapChanged();
        relayout();
        updateWindow();
    }
}

void ChatSegmentWindow::takeRows() {
    std::vector<MarkdownSegment> next = body_ ? body_->segments()->rows() : std::vector<MarkdownSegment>{};
    const size_t common = std::min(next.size(), rows_.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < common; ++i) {
        if (!(next[i] == rows_[i])) {
            changed.push_back(i);
            // A row in the window is laid out again by its view.
            if (i < first_ || i >= past_) {
                measured_[i] = -1;
            }
        }
    }
    rows_ = std::move(next);
    measured_.resize(rows_.size(), -1);
    estimate(0);
    if (!settled_ && !settling_ && !rows_.empty()) {
        settling_ = true;
        QMetaObject::invokeMethod(
            this, [this] { settled_ = true; }, Qt::QueuedConnection);
    }
    qreal widest = 0;
    for (const MarkdownSegment& segment : rows_) {
        widest = std::max(widest, segment.naturalWidth >= 0 ? segment.naturalWidth
                                                            : std::numeric_limits<qreal>::infinity());
    }
    if (widest != naturalWidth_) {
        naturalWidth_ = widest;
        Q_EMIT naturalWidthChanged();
    }
    // A window past the rows now shown loses its end first.
    if (past_ > rows_.size()) {
        if (first_ >= rows_.size()) {
            beginResetModel();
            first_ = past_ = 0;
            shownY_.clear();
            endResetModel();
        } else {
            beginRemoveRows(QModelIndex(), int(rows_.size() - first_), int(past_ - first_ - 1));
            past_ = rows_.size();
            shownY_.resize(past_ - first_);
            endRemoveRows();
        }
    }
    relayout();
    busy_ = true;
    for (const size_t i : changed) {
        if (i >= first_ && i < past_) {
            const QModelIndex at = index(int(i - first_));
            Q_EMIT dataChanged(at, at, {ModelDataRole});
        }
    }
    busy_ = false;
    updateWindow();
}

qreal ChatSegmentWindow::heightOf(size_t row) const {
    return measured_[row] >= 0 ? measured_[row] : estimates_[row];
}

void ChatSegmentWindow::estimate(size_t from) {
    estimates_.resize(rows_.size());
    for (size_t i = from; i < rows_.size(); ++i) {
        estimates_[i] = std::ceil(rows_[i].estimatedHeight(width_));
    }
}

qreal ChatSegmentWindow::gapAfter(size_t row) const {
    return row + 1 >= rows_.size() || rows_[row].continues ? 0 : gap_;
}

qreal ChatSegmentWindow::rowHeight(int index) const {
    return index >= 0 && size_t(index) < rows_.size() ? heightOf(size_t(index)) : 0;
}

void ChatSegmentWindow::relayout() {
    const qreal before = contentHeight();
    offsets_.resize(rows_.size() + 1);
    qreal y = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        offsets_[i] = y;
        y += heightOf(i) + gapAfter(i);
    }
    offsets_[rows_.size()] = y;
    if (differs(before, y) || rows_.empty()) {
        Q_EMIT contentHeightChanged();
    }
}

void ChatSegmentWindow::setMeasuredHeight(int index, qreal height) {
    if (index < 0 || size_t(index) >= rows_.size() || !differs(height, heightOf(size_t(index)))) {
        if (index >= 0 && size_t(index) < rows_.size()) {
            measured_[size_t(index)] = height;
        }
        return;
    }
    const size_t row = size_t(index);
    const qreal delta = height - heightOf(row);
    // Only a guess put right after the body was first laid out moves what
    // is in sight: the list places a new body by the height it ends up
    // with, and a row laid out again changes as any row of the list does.
    const bool above = settled_ && measured_[row] < 0 && rows_.size() > 1 && offsets_[row + 1] <= top_;
    measured_[row] = height;
    relayout();
    updateWindow();
    if (above) {
        Q_EMIT shiftedAbove(delta);
    }
}

void ChatSegmentWindow::updateWindow() {
    updateWindowWith(false);
}

void ChatSegmentWindow::updateWindowWith(bool growOne) {
    // A view reporting a height while the window tells it of a change
    // (building a row, giving it new text) comes back here: that change
    // runs when the one under way has been told.
    if (busy_) {
        pending_ = true;
        return;
    }
    busy_ = true;
    pending_ = false;
    moveWindowTo(nextWindow(growOne));
    while (pending_) {
        pending_ = false;
        moveWindow();
    }
    busy_ = false;
}

std::pair<size_t, size_t> ChatSegmentWindow::rowsMeeting(qreal top, qreal bottom) const {
    const size_t n = rows_.size();
    if (n <= 1) {
        return {0, n};
    }
    // The first row whose end lies at or below the top, and the first that
    // starts below the bottom.
    size_t first =
        size_t(std::upper_bound(offsets_.begin() + 1, offsets_.begin() + std::ptrdiff_t(n) + 1, top) -
               (offsets_.begin() + 1));
    size_t past = size_t(std::upper_bound(offsets_.begin(), offsets_.begin() + std::ptrdiff_t(n), bottom) -
                         offsets_.begin());
    first = std::min(first, n);
    past = std::max(past, first);
    return {first, past};
}

void ChatSegmentWindow::moveWindow() {
    moveWindowTo(nextWindow(false));
}

void ChatSegmentWindow::grow() {
    if (growing_) {
        updateWindowWith(true);
    }
}

std::pair<size_t, size_t> ChatSegmentWindow::nextWindow(bool growOne) const {
    const auto [sightFirst, sightPast] = rowsMeeting(top_, bottom_);
    const auto [wantFirst, wantPast] = rowsMeeting(top_ - margin_, bottom_ + margin_);
    const size_t n = rows_.size();
    if (n <= 1) {
        return {0, n};
    }
    // What is built and still wanted.
    size_t first = std::max(first_, wantFirst);
    size_t past = std::min(past_, wantPast);
    if (first >= past) {
        first = past = sightFirst;
    }
    const bool inSight = sightFirst < sightPast;
    // A body in sight shows one of its rows at once: one row built next to
    // what is kept, or, when that lies apart, a row of its own.
    if (inSight && (past <= sightFirst || first >= sightPast)) {
        if (past == sightFirst && past > first) {
            ++past;
        } else if (first == sightPast && past > first) {
            --first;
        } else {
            first = sightFirst;
            past = sightFirst + 1;
        }
        return {first, past};
    }
    if (!growOne) {
        return {first, past};
    }
    // One row more: the rest of those in sight first, then those of the
    // margins, on the side less built.
    if (inSight && past < sightPast) {
        ++past;
    } else if (inSight && first > sightFirst) {
        --first;
    } else if (first > wantFirst || past < wantPast) {
        const size_t low = std::clamp(sightFirst, first, past);
        const size_t high = std::clamp(std::max(sightPast, low), first, past);
        const qreal above = offsets_[low] - offsets_[first];
        const qreal below = offsets_[past] - offsets_[high];
        if (past < wantPast && (first <= wantFirst || below <= above)) {
            ++past;
        } else {
            --first;
        }
    }
    return {first, past};
}

void ChatSegmentWindow::moveWindowTo(std::pair<size_t, size_t> window) {
    const auto [first, past] = window;
    const int countBefore = count();
    if (first >= past_ || past <= first_) {
        // No row kept.
        if (past_ > first_) {
            beginRemoveRows(QModelIndex(), 0, int(past_ - first_ - 1));
            first_ = past_ = 0;
            shownY_.clear();
            endRemoveRows();
        }
        if (past > first) {
            beginInsertRows(QModelIndex(), 0, int(past - first - 1));
            first_ = first;
            past_ = past;
            shownY_.assign(offsets_.begin() + std::ptrdiff_t(first), offsets_.begin() + std::ptrdiff_t(past));
            endInsertRows();
        }
    } else {
        if (first > first_) {
            beginRemoveRows(QModelIndex(), 0, int(first - first_ - 1));
            shownY_.erase(shownY_.begin(), shownY_.begin() + std::ptrdiff_t(first - first_));
            first_ = first;
            endRemoveRows();
        }
        if (past < past_) {
            beginRemoveRows(QModelIndex(), int(past - first_), int(past_ - first_ - 1));
            shownY_.resize(past - first_);
            past_ = past;
            endRemoveRows();
        }
        if (first < first_) {
            beginInsertRows(QModelIndex(), 0, int(first_ - first - 1));
            shownY_.insert(shownY_.begin(), offsets_.begin() + std::ptrdiff_t(first),
                           offsets_.begin() + std::ptrdiff_t(first_));
            first_ = first;
            endInsertRows();
        }
        if (past > past_) {
            beginInsertRows(QModelIndex(), int(past_ - first_), int(past - first_ - 1));
            shownY_.insert(shownY_.end(), offsets_.begin() + std::ptrdiff_t(past_),
                           offsets_.begin() + std::ptrdiff_t(past));
            past_ = past;
            endInsertRows();
        }
    }
    // Rows that moved.
    for (size_t i = first_; i < past_; ++i) {
        qreal& shown = shownY_[i - first_];
        if (differs(shown, offsets_[i])) {
            shown = offsets_[i];
            const QModelIndex at = index(int(i - first_));
            Q_EMIT dataChanged(at, at, {YRole});
        }
    }
    if (count() != countBefore) {
        Q_EMIT countChanged();
    }
    const auto [wantFirst, wantPast] = rowsMeeting(top_ - margin_, bottom_ + margin_);
    const auto [sightFirst, sightPast] = rowsMeeting(top_, bottom_);
    const bool growing = first_ > std::min(wantFirst, sightFirst) || past_ < std::max(wantPast, sightPast);
    if (growing != growing_) {
        growing_ = growing;
        Q_EMIT growingChanged();
    }
}

} // namespace mirel::app
