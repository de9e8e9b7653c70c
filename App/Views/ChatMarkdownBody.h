#pragma once

#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Models/RowListModel.h"
#include "Preview/MarkdownDocument.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// One row of a reply's Markdown body as MarkdownDocumentView draws it in
// chat: a run of prose (headings, paragraphs, task lists and lists merged
// into one rich text, inline Markdown applied), or one block that keeps a
// view of its own (quote, table, code, diagram).
struct MarkdownSegment {
    // The row's position: a reply that grows keeps its rows and changes only
    // the last ones.
    QString id;
    QString kind; // "prose" or "block"
    QString html; // verbatim: the escaped text; code: the highlighted code
    // prose: the rich text of each of its paragraphs (headings, paragraphs,
    // lists), shown a blank line apart; a text view shows them through
    // RichTextBlocks, so that a change of the last one lays out only that
    // one again.
    QStringList paragraphs;
    QVariantMap block; // a block's fields as PreviewDocuments gives them
    // A short prose run's width on one line, so that a short reply gets a
    // bubble of its own size; -1 for everything that takes the whole width.
    qreal naturalWidth = -1;
    // The next row goes on with this one's paragraph or line: a text too long
    // for one row cut in pieces, shown with no gap between them.
    bool continues = false;
    // What a row's height is guessed from before it is laid out: the
    // advance of each of its lines (a line with none counts as one), the
    // mean advance of what lies between two break points (lines wrap a
    // whole number of those), the height of a line and what the row adds.
    std::vector<float> lineAdvances;
    qreal wordAdvance = 0;
    qreal lineHeight = 0;
    qreal fixedHeight = 0;

    qreal estimatedHeight(qreal width) const;

    friend bool operator==(const MarkdownSegment&, const MarkdownSegment&) = default;
};

// The rows of one body. Role: modelData, a map {kind, html, paragraphs,
// block, naturalWidth, continues}.
class MarkdownSegmentModel
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<MarkdownSegment> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ChatMarkdownBody.")
public:
    enum Role { ModelDataRole = Qt::UserRole + 1 };

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// How a body is drawn in chat, as pure functions: the rows for a text, with
// the work of an earlier text of the same message reused block by block.
namespace ChatMarkdownSegments {
// A merged prose run starts anew after this many characters of source, so
// that a long streamed reply re-lays out only its last part on a delta.
inline constexpr qsizetype proseRunLimit = 3000;
// Prose runs up to this long are measured for their natural width.
inline constexpr qsizetype measuredRunLimit = 400;
// A paragraph, list or plain text longer than this is cut into rows of at
// most about this many characters each: at a line break, else at a space,
// else inside the run, so that no text item lays out more than this.
inline constexpr qsizetype pieceLimit = 3000;
// In a body longer than pieceLimit, a code block of many lines, many
// characters or a line too long for one text item is cut as the Markdown
// preview cuts it (MarkdownPage::codeParts): each part a row of its own,
// drawn as one block with the others.

// Where `text` is cut into pieces of at most `limit` characters: for each
// piece the range [first, second) it shows. A piece ends at a line break
// (which it does not show), else after a space, else at `limit` (never
// between the halves of a pair or before a combining mark); the pieces and
// the breaks between them make up the whole text.
std::vector<std::pair<qsizetype, qsizetype>> cutPoints(QStringView text, qsizetype limit);

// What a row's height is guessed from: the advance of each line of the
// texts added (each text starts a line of its own; characters one by one,
// give or take kerning), and of them all, and the places a line can break
// at.
struct Measure {
    std::vector<float> lines;
    qreal advance = 0;
    qsizetype breaks = 0;
    void add(QStringView text, const QFont& font);
    void addEmptyLine() { lines.push_back(0); }
    friend bool operator==(const Measure&, const Measure&) = default;
};

struct Look {
    bool dark = false;
    QColor markerColor; // list markers
    friend bool operator==(const Look&, const Look&) = default;
};

// One text's rendering: its blocks, each block's own piece (the prose
// fragment or the highlighted code) and the rows made of them.
// One drawn part of a block: the whole block, or a piece of a long one.
struct Piece {
    QString source; // the part of the block's text it shows (prose and code parts)
    QString html;
    Measure measure;
    int start = 0; // a part of a code block: its first shown line
    friend bool operator==(const Piece&, const Piece&) = default;
};

struct Rendering {
    QString text;
    Look look;
    bool verbatim = false;
    // Long enough to be shown in pieces: long code blocks are cut.
    bool cutsCode = false;
    // The parts of its cut code blocks are being coloured (see colourer()).
    bool colouring = false;
    std::vector<MarkdownBlock> blocks;
    // Where each block starts in the text: a text that grows at its end
    // scans again only its last blocks.
    MarkdownDocument::Starts starts;
    // Each block's pieces: one, or several for a long paragraph or list.
    std::vector<std::vector<Piece>> pieces;
    std::vector<MarkdownSegment> segments;
    // The blocks each segment is made of, [first, past).
    std::vector<std::pair<size_t, size_t>> segmentBlocks;
};

// Renders `text`; blocks equal to the same position of `previous` (drawn in
// the same look) take its pieces instead of being drawn again, and a
// segment made of such blocks only takes the previous one as it was.
Rendering render(const QString& text, const Look& look, const Rendering* previous = nullptr);
// A text shown as it is written (no Markdown) in rows of at most pieceLimit
// characters, as a user's message is.
Rendering renderVerbatim(const QString& text, const Rendering* previous = nullptr);

// The rendering of message `messageID` for `text`, from the process-wide
// cache when it holds this text in this look, else rendered (from the
// message's previous rendering where it can) and kept. An empty id renders
// without the cache.
//
// The parts of a cut code block come uncoloured from the rendering (each
// part's view colours its own text): colouring the whole block, as a
// string or comment running on past a cut needs, takes too long for the
// main thread. With `settled` (the text is not streaming) a worker colours
// them as the whole block is coloured, puts the result into the cached
// rendering and tells colourer()'s `coloured` with the message's id.
const std::vector<MarkdownSegment>& cachedSegments(const QString& messageID, const QString& text,
                                                   const Look& look, std::vector<MarkdownSegment>& scratch,
                                                   bool verbatim = false, bool settled = false);

// Tells the bodies that the cut code blocks of a message's cached rendering
// were coloured.
class Colourer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void coloured(const QString& messageID);
};
Colourer* colourer();

// How many renderings were made and how many blocks were drawn (not taken
// from an earlier rendering) since the process started; for tests.
struct Counters {
    int renderings = 0;
    int blocksDrawn = 0;
};
Counters counters();
} // namespace ChatMarkdownSegments

// A reply's body for QML: set the message's id and text (and the look),
// read `segments`. Parsing and drawing are cached per message id and text,
// so a row built again (scrolled back into view) parses nothing, and a
// streamed delta draws only the blocks it changed.
//
// While `followsFrames` is on (a reply streaming), a new text is held until
// the view calls catchUp() on its next frame (`behind` tells it one waits),
// so that a burst of changes costs one rendering and one layout per frame.
class ChatMarkdownBody : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString messageID READ messageID WRITE setMessageID NOTIFY messageIDChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The text as QML passes it on: a messageText value (which keeps a long
    // reply out of the script engine) or a plain text; sets `text`.
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY textChanged)
    Q_PROPERTY(bool followsFrames READ followsFrames WRITE setFollowsFrames NOTIFY followsFramesChanged)
    Q_PROPERTY(bool behind READ behind NOTIFY behindChanged)
    // The text is shown as written, not as Markdown (a user's message).
    Q_PROPERTY(bool verbatim READ verbatim WRITE setVerbatim NOTIFY verbatimChanged)
    // Code colours follow the appearance.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor markerColor READ markerColor WRITE setMarkerColor NOTIFY markerColorChanged)
    Q_PROPERTY(mirel::app::MarkdownSegmentModel* segments READ segments CONSTANT)

public:
    explicit ChatMarkdownBody(QObject* parent = nullptr);

    QString messageID() const { return messageID_; }
    void setMessageID(const QString& id);
    QString text() const { return text_; }
    void setText(const QString& text);
    QVariant content() const { return QVariant::fromValue(MessageTextValue{text_}); }
    void setContent(const QVariant& content);
    bool followsFrames() const { return followsFrames_; }
    void setFollowsFrames(bool on);
    bool behind() const { return behind_; }
    // Renders the text held back since the last frame.
    Q_INVOKABLE void catchUp();
    bool verbatim() const { return verbatim_; }
    void setVerbatim(bool on);
    bool dark() const { return look_.dark; }
    void setDark(bool dark);
    QColor markerColor() const { return look_.markerColor; }
    void setMarkerColor(const QColor& color);
    MarkdownSegmentModel* segments() { return &segments_; }
    // The whole code of the body's block `blockIndex` (a code block shown
    // in parts copies this); empty when there is no such code block.
    Q_INVOKABLE QString codeText(int blockIndex) const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void messageIDChanged();
    void textChanged();
    void darkChanged();
    void markerColorChanged();
    void followsFramesChanged();
    void behindChanged();
    void verbatimChanged();

private:
    // Renders now, or holds the change for the next frame.
    void refresh();
    void render();
    void setBehind(bool behind);

    QString messageID_;
    QString text_;
    ChatMarkdownSegments::Look look_;
    bool complete_ = false;
    bool followsFrames_ = false;
    bool verbatim_ = false;
    // A text came in that the segments do not show yet.
    bool behind_ = false;
    MarkdownSegmentModel segments_;
};

} // namespace mirel::app
