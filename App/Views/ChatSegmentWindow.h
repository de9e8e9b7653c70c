#pragma once

#include <limits>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "Views/ChatMarkdownBody.h"

namespace mirel::app {

// The rows of a chat body that lie in sight, for a view that builds only
// those: the body's rows stacked one under the other (a gap between two,
// none after a row that `continues`), each at its laid-out height once a
// view has reported it and at an estimate until then, and of them the run
// that meets [top, bottom] (the part of the body in sight, in its own
// coordinates) or lies within `margin` of it. A body of one row always
// shows it.
//
// Roles: modelData (the row, as MarkdownSegmentModel gives it), index (the
// row's place in the body), rowY (where it goes).
class ChatSegmentWindow : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(mirel::app::ChatMarkdownBody* body READ body WRITE setBody NOTIFY bodyChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(qreal top READ top WRITE setTop NOTIFY topChanged)
    Q_PROPERTY(qreal bottom READ bottom WRITE setBottom NOTIFY bottomChanged)
    // How far above the top and below the bottom rows are built too, so
    // that they are laid out before they come in sight. A body in sight
    // builds one of its rows at once; the others, those in sight first, one
    // at a time at each grow() (a view calls it once a frame while
    // `growing`), so that no frame lays out more than one row of a body.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    // Rows of the margins are still to be built.
    Q_PROPERTY(bool growing READ growing NOTIFY growingChanged)
    // The gap under a row that does not continue into the next.
    Q_PROPERTY(qreal gap READ gap WRITE setGap NOTIFY gapChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)
    // The widest row's natural width; Infinity when a row takes all it is given.
    Q_PROPERTY(qreal naturalWidth READ naturalWidth NOTIFY naturalWidthChanged)
    // The rows of the body, and those of them in the window.
    Q_PROPERTY(int rowCount READ totalRows NOTIFY contentHeightChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ModelDataRole = Qt::UserRole + 1, IndexRole, YRole };

    explicit ChatSegmentWindow(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(past_ - first_);
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ChatMarkdownBody* body() const { return body_; }
    void setBody(ChatMarkdownBody* body);
    qreal width() const { return width_; }
    void setWidth(qreal width);
    qreal top() const { return top_; }
    void setTop(qreal top);
    qreal bottom() const { return bottom_; }
    void setBottom(qreal bottom);
    qreal margin() const { return margin_; }
    void setMargin(qreal margin);
    qreal gap() const { return gap_; }
    void setGap(qreal gap);
    qreal contentHeight() const { return offsets_.empty() ? 0 : offsets_.back(); }
    qreal naturalWidth() const { return naturalWidth_; }
    int totalRows() const { return int(rows_.size()); }
    int count() const { return int(past_ - first_); }
    bool growing() const { return growing_; }

    // Builds one more row: of those in sight, else of the margins, the
    // nearest to sight on the side less built.
    Q_INVOKABLE void grow();

    // The height the view laid row `index` out at, at the current width.
    Q_INVOKABLE void setMeasuredHeight(int index, qreal height);
    // The height row `index` takes now: laid out or estimated.
    Q_INVOKABLE qreal rowHeight(int index) const;

Q_SIGNALS:
    void bodyChanged();
    void widthChanged();
    void topChanged();
    void bottomChanged();
    void gapChanged();
    void marginChanged();
    void contentHeightChanged();
    void naturalWidthChanged();
    void countChanged();
    void growingChanged();
    // A row wholly above `top` changed its height by `delta` after the
    // body was first laid out: what is in sight moved by as much.
    void shiftedAbove(qreal delta);

private:
    void takeRows();
    void relayout();
    void updateWindow();
    void updateWindowWith(bool growOne);
    void moveWindow();
    // The rows that meet [top, bottom].
    std::pair<size_t, size_t> rowsMeeting(qreal top, qreal bottom) const;
    // The window to move to: what is built and still wanted, the rows in
    // sight, and with `growOne` one row more of the margins.
    std::pair<size_t, size_t> nextWindow(bool growOne) const;
    void moveWindowTo(std::pair<size_t, size_t> window);
    void scheduleWindow();
    qreal heightOf(size_t row) const;
    // Guesses the heights of the rows from `from` on at the current width.
    void estimate(size_t from);
    qreal gapAfter(size_t row) const;

    QPointer<ChatMarkdownBody> body_;
    QMetaObject::Connection rowsConnection_;
    std::vector<MarkdownSegment> rows_;
    std::vector<qreal> measured_; // -1: not laid out at this width
    std::vector<qreal> estimates_;
    std::vector<qreal> offsets_; // where each row starts; the last: the whole height
    std::vector<qreal> shownY_;  // the y each row in the window was last told
    qreal width_ = 0;
    qreal top_ = -std::numeric_limits<qreal>::infinity();
    qreal bottom_ = std::numeric_limits<qreal>::infinity();
    qreal gap_ = 9;
    qreal margin_ = 0;
    qreal naturalWidth_ = 0;
    size_t first_ = 0;
    size_t past_ = 0;
    bool busy_ = false;
    bool pending_ = false;
    bool scheduled_ = false;
    bool settling_ = false;
    bool settled_ = false;
    bool growing_ = false;
};

} // namespace mirel::app
