#include "Views/ChatMarkdownBody.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QTextDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "MirelTokens.h"
#include "Preview/MarkdownPage.h"
#include "Views/HighlightedCode.h"
#include "Views/MarkdownInline.h"
#include "Views/PreviewDocumentModels.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

using design::MirelTokens;

qreal MarkdownSegment::estimatedHeight(qreal width) const {
    // Lines fill with whole runs between break points.
    const qreal usable = wordAdvance > 0 && width > wordAdvance
                             ? std::floor(width / wordAdvance) * wordAdvance
                             : std::max<qreal>(width, 1);
    qreal lines = 0;
    for (const float advance : lineAdvances) {
        lines += advance <= 0 ? 1 : std::ceil(advance / usable);
    }
    return fixedHeight + lines * lineHeight;
}

QVariant MarkdownSegmentModel::data(const QModelIndex& index, int role) const {
    const MarkdownSegment* row = rowAt(index);
    if (!row || role != ModelDataRole) {
        return {};
    }
    return QVariantMap{
        {QStringLiteral("kind"), row->kind},
        {QStringLiteral("html"), row->html},
        {QStringLiteral("paragraphs"), row->paragraphs},
        {QStringLiteral("block"), row->block},
        {QStringLiteral("naturalWidth"), row->naturalWidth},
        {QStringLiteral("continues"), row->continues},
    };
}

QHash<int, QByteArray> MarkdownSegmentModel::roleNames() const {
    return {{ModelDataRole, "modelData"}};
}

namespace ChatMarkdownSegments {

std::vector<std::pair<qsizetype, qsizetype>> cutPoints(QStringView text, qsizetype limit) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    limit = std::max<qsizetype>(limit, 2);
    const qsizetype size = text.size();
    qsizetype from = 0;
    while (size - from > limit) {
        const qsizetype end = from + limit;
        const qsizetype lowest = from + limit / 2;
        qsizetype next = -1; // where the next piece starts
        qsizetype shownEnd = -1;
        for (qsizetype i = end; i > lowest; --i) {
            if (text.at(i - 1) == QLatin1Char('\n')) {
                next = i;
                shownEnd = i - 1;
                if (shownEnd > from && text.at(shownEnd - 1) == QLatin1Char('\r')) {
                    --shownEnd;
                }
                break;
            }
        }
        if (next < 0) {
            for (qsizetype i = end; i > lowest; --i) {
                if (text.at(i - 1).isSpace() && text.at(i - 1) != QLatin1Char('\r')) {
                    next = shownEnd = i;
                    break;
                }
            }
        }
        if (next < 0) {
            next = end;
            while (next > from + 1 && (text.at(next).isLowSurrogate() || text.at(next).isMark())) {
                --next;
            }
            shownEnd = next;
        }
        out.emplace_back(from, shownEnd);
        from = next;
    }
    out.emplace_back(from, size);
    return out;
}

void Measure::add(QStringView text, const QFont& font) {
    // Per thread and font, the advance of each character met so far: the
    // first 128 in a table of their own (NaN until met), as most text is.
    struct Advances {
        std::array<qreal, 128> ascii;
        QHash<char16_t, qreal> others;
        Advances() { ascii.fill(std::numeric_limits<qreal>::quiet_NaN()); }
    };
    thread_local QHash<QString, Advances> tables;
    Advances& table = tables[font.key()];
    std::optional<QFontMetricsF> metrics;
    auto advanceOf = [&](QChar c) {
        const char16_t u = c.unicode();
        if (u < 128 && !std::isnan(table.ascii[u])) {
            return table.ascii[u];
        }
        if (u >= 128) {
            if (const auto hit = table.others.constFind(u); hit != table.others.cend()) {
                return *hit;
            }
        }
        if (!metrics) {
            metrics.emplace(font);
        }
        const qreal advance =
            c.isSurrogate() ? metrics->averageCharWidth() / 2 : metrics->horizontalAdvance(c);
        if (u < 128) {
            table.ascii[u] = advance;
        } else {
            table.others.insert(u, advance);
        }
        return advance;
    };
    qreal line = 0;
    qsizetype run = 0; // characters since the last place to break
    auto endRun = [&] {
        // A run too long for a line gets break points drawn into it.
        if (run > kBreakPointsAfter) {
            breaks += run / kBreakPointEvery;
        }
        run = 0;
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            endRun();
            lines.push_back(float(line));
            line = 0;
            continue;
        }
        if (c.isSpace() || c == QLatin1Char('-')) {
            endRun();
            ++breaks;
        } else {
            ++run;
        }
        const qreal advance = advanceOf(c);
        line += advance;
        this->advance += advance;
    }
    endRun();
    lines.push_back(float(line));
}

namespace {

Counters& counterStore() {
    static Counters counters;
    return counters;
}

bool isProse(MarkdownBlock::Kind kind) {
    return kind == MarkdownBlock::Kind::heading || kind == MarkdownBlock::Kind::paragraph ||
           kind == MarkdownBlock::Kind::tasks || kind == MarkdownBlock::Kind::list;
}

qsizetype sourceLength(const MarkdownBlock& block) {
    qsizetype length = block.text.size();
    for (const MarkdownTaskItem& task : block.tasks) {
        length += task.text.size();
    }
    for (const QString& item : block.items) {
        length += item.size();
    }
    return length;
}

int lineCount(QStringView text) {
    return int(text.count(QLatin1Char('\n'))) + 1;
}

// The line heights of the chat's prose and of a user's text as their views
// draw them: the font's lines and the distance added to each.
qreal proseLineHeight() {
    static const qreal height = QFontMetricsF(MirelTokens::Typography::chatBody()).lineSpacing() + 4;
    return height;
}
qreal verbatimLineHeight() {
    static const qreal height = QFontMetricsF(MirelTokens::Typography::chatBody()).lineSpacing() + 3.5;
    return height;
}
// A code line as the code view draws it, in the code font it always uses.
qreal codeLineHeight() {
    static const qreal height = [] {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(MirelTokens::monoFont(design::CodeFontChoice::veveDoza, 12.5, QFont::Normal));
        document.setPlainText(QStringLiteral("x\nx\nx\nx"));
        return document.size().height() / 4;
    }();
    return height;
}

// One item of a prose block as it is drawn: its marker (drawn as it is) and
// its own Markdown text.
struct ProseItem {
    QString marker;
    bool markerColoured = false;
    QString text;
};

std::vector<ProseItem> proseItems(const MarkdownBlock& block) {
    std::vector<ProseItem> out;
    switch (block.kind) {
    case MarkdownBlock::Kind::tasks:
        for (const MarkdownTaskItem& task : block.tasks) {
            out.push_back(
                {task.checked ? QStringLiteral("\u2611\u00a0\u00a0") : QStringLiteral("\u2610\u00a0\u00a0"),
                 false, task.text});
        }
        break;
    case MarkdownBlock::Kind::list:
        for (size_t i = 0; i < block.items.size(); ++i) {
            out.push_back({block.ordered ? QString::number(i + 1) + QStringLiteral(".\u00a0")
                                         : QStringLiteral("\u2022\u00a0\u00a0"),
                           true, block.items[i]});
        }
        break;
    default:
        out.push_back({QString(), false, block.text});
    }
    return out;
}

QFont proseFont(const MarkdownBlock& block) {
    return block.kind == MarkdownBlock::Kind::heading ? MirelTokens::uiFont(14, QFont::DemiBold)
                                                      : MirelTokens::Typography::chatBody();
}

QString markerHtml(const ProseItem& item, const Look& look, const QFont& font) {
    if (item.marker.isEmpty()) {
        return {};
    }
    const QString spans = MarkdownInline::ascribedSpans(item.marker, font);
    return item.markerColoured
               ? QStringLiteral("<span style=\"color:%1\">").arg(look.markerColor.name(QColor::HexArgb)) +
                     spans + QStringLiteral("</span>")
               : spans;
}

// The pieces of one block. A prose block longer than pieceLimit is cut:
// its items (or its text) in order, each cut at pieceLimit, put together
// into pieces of up to pieceLimit characters.
std::vector<Piece> drawPieces(const MarkdownBlock& block, const Look& look, bool cutsCode) {
    const QFont body = MirelTokens::Typography::chatBody();
    Counters& counters = counterStore();
    ++counters.blocksDrawn;
    switch (block.kind) {
    case MarkdownBlock::Kind::code: {
        if (cutsCode) {
            // The parts are coloured by their views as they are built: the
            // whole block coloured here would hold the window as long as
            // laying it out whole did.
            std::vector<Piece> parts;
            for (MarkdownPage::CodePart& part : MarkdownPage::codeParts(block.text)) {
                Piece piece;
                piece.measure.lines.assign(size_t(lineCount(part.text)), 0.f);
                piece.source = std::move(part.text);
                piece.start = part.start;
                parts.push_back(std::move(piece));
            }
            if (!parts.empty()) {
                return parts;
            }
        }
        Piece piece;
        piece.html = HighlightedCode::html(
            block.text, block.language.isEmpty() ? std::nullopt : std::optional<QString>(block.language),
            look.dark ? design::MirelAppearance::dark : design::MirelAppearance::light);
        piece.measure.lines.assign(size_t(lineCount(block.text)), 0.f);
        return {piece};
    }
    case MarkdownBlock::Kind::blockquote: {
        Piece piece;
        piece.measure.add(block.text, MirelTokens::uiFont(13));
        return {piece};
    }
    case MarkdownBlock::Kind::table: {
        Piece piece;
        piece.measure.lines.assign(block.rows.size() + 1, 0.f);
        return {piece};
    }
    case MarkdownBlock::Kind::mermaid:
        return {Piece{}};
    case MarkdownBlock::Kind::heading:
    case MarkdownBlock::Kind::paragraph:
    case MarkdownBlock::Kind::tasks:
    case MarkdownBlock::Kind::list:
        break;
    }
    const QFont font = proseFont(block);
    const std::vector<ProseItem> items = proseItems(block);
    const bool cut = sourceLength(block) > pieceLimit;
    std::vector<Piece> out;
    Piece current;
    qsizetype currentSource = 0;
    bool started = false;
    auto flush = [&] {
        if (started) {
            out.push_back(std::move(current));
        }
        current = Piece{};
        currentSource = 0;
        started = false;
    };
    for (const ProseItem& item : items) {
        const auto parts = cut ? cutPoints(item.text, pieceLimit)
                               : std::vector<std::pair<qsizetype, qsizetype>>{{0, item.text.size()}};
        for (size_t k = 0; k < parts.size(); ++k) {
            const QString source = item.text.mid(parts[k].first, parts[k].second - parts[k].first);
            if (cut && started && currentSource + source.size() > pieceLimit) {
                flush();
            }
            if (started) {
                current.html += QStringLiteral("<br/>");
            }
            if (k == 0) {
                current.html += markerHtml(item, look, font);
            }
            current.html += MarkdownInline::ascribedSpans(source, font);
            current.measure.add(k == 0 ? item.marker + source : source, font);
            currentSource += source.size();
            started = true;
        }
    }
    flush();
    return out;
}

// The width of a prose run's rich text laid out without wrapping, as the
// chat's prose view draws it.
qreal naturalWidthOf(const QString& html) {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(MirelTokens::Typography::chatBody());
    document.setHtml(html);
    return document.idealWidth();
}

void setEstimate(MarkdownSegment& segment, const Measure& measure) {
    segment.lineAdvances = measure.lines;
    segment.wordAdvance =
        measure.advance / qreal(std::max<qsizetype>(1, measure.breaks + qsizetype(measure.lines.size())));
}

MarkdownSegment proseSegment(QStringList paragraphs, const Measure& measure) {
    MarkdownSegment segment;
    segment.kind = QStringLiteral("prose");
    segment.paragraphs = std::move(paragraphs);
    setEstimate(segment, measure);
    segment.lineHeight = proseLineHeight();
    return segment;
}

// Part `k` of `count` of code block `block` (the `blockIndex`th of the body).
MarkdownSegment codePartSegment(const MarkdownBlock& block, int blockIndex, const Piece& piece, size_t k,
                                size_t count) {
    MarkdownBlock shown;
    shown.kind = block.kind;
    shown.language = block.language;
    shown.text = piece.source;
    MarkdownSegment segment;
    segment.kind = QStringLiteral("block");
    segment.block = markdownBlockVariant(shown);
    segment.block.insert(QStringLiteral("blockIndex"), blockIndex);
    segment.block.insert(QStringLiteral("start"), piece.start);
    segment.block.insert(QStringLiteral("continued"), k > 0);
    segment.block.insert(QStringLiteral("continues"), k + 1 < count);
    segment.continues = k + 1 < count;
    segment.html = piece.html;
    setEstimate(segment, piece.measure);
    segment.lineHeight = codeLineHeight();
    // The band and the code's top padding above the first part, the bottom
    // padding below the last.
    segment.fixedHeight = (k == 0 ? 47 : 0) + (k + 1 == count ? 12 : 0);
    return segment;
}

MarkdownSegment blockSegment(const MarkdownBlock& block, const Piece& piece) {
    MarkdownSegment segment;
    segment.kind = QStringLiteral("block");
    segment.html = block.kind == MarkdownBlock::Kind::code ? piece.html : QString();
    segment.block = markdownBlockVariant(block);
    setEstimate(segment, piece.measure);
    switch (block.kind) {
    case MarkdownBlock::Kind::code:
        segment.lineHeight = codeLineHeight();
        segment.fixedHeight = 59;
        break;
    case MarkdownBlock::Kind::table:
        segment.lineHeight = 30;
        break;
    case MarkdownBlock::Kind::blockquote:
        segment.lineHeight = proseLineHeight();
        segment.fixedHeight = 16;
        break;
    default:
        segment.fixedHeight = 200;
        break;
    }
    return segment;
}

} // namespace

Rendering render(const QString& text, const Look& look, const Rendering* previous) {
    Rendering out;
    out.text = text;
    out.look = look;
    // A reply streaming grows at its end: the blocks before its last ones
    // are those of the previous text.
    size_t parsedKept = 0;
    out.blocks = previous && !previous->verbatim
                     ? MarkdownDocument::parseGrown(text, previous->text, previous->blocks, previous->starts,
                                                    out.starts, parsedKept)
                     : MarkdownDocument::parse(text, out.starts);
    out.pieces.reserve(out.blocks.size());
    out.cutsCode = text.size() > pieceLimit;
    const bool reuse =
        previous && previous->look == look && !previous->verbatim && previous->cutsCode == out.cutsCode;
    Counters& counters = counterStore();
    ++counters.renderings;
    // How many leading blocks are those of `previous`: a streamed reply
    // changes only at its end.
    size_t kept = 0;
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        if (reuse && i < previous->blocks.size() &&
            (i < parsedKept || previous->blocks[i] == out.blocks[i])) {
            out.pieces.push_back(previous->pieces[i]);
            if (kept == i) {
                ++kept;
            }
        } else {
            out.pieces.push_back(drawPieces(out.blocks[i], look, out.cutsCode));
        }
    }

    // The segments as ranges of blocks first: prose runs merge until their
    // source passes the limit, a prose block cut in pieces and every other
    // block stand alone.
    struct Range {
        size_t first;
        size_t past;
        bool prose;
    };
    std::vector<Range> ranges;
    std::optional<size_t> runFirst;
    qsizetype runSource = 0;
    auto endRun = [&](size_t at) {
        if (runFirst) {
            ranges.push_back({*runFirst, at, true});
            runFirst.reset();
            runSource = 0;
        }
    };
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        const MarkdownBlock& block = out.blocks[i];
        if (isProse(block.kind) && out.pieces[i].size() == 1) {
            if (runSource > proseRunLimit) {
                endRun(i);
            }
            if (!runFirst) {
                runFirst = i;
            }
            runSource += sourceLength(block);
            continue;
        }
        endRun(i);
        ranges.push_back({i, i + 1, isProse(block.kind)});
    }
    endRun(out.blocks.size());

    // A segment of kept blocks that `previous` made of the same blocks is
    // taken as it was; the rest are put together.
    size_t earlier = 0; // the first of previous's segments not passed yet
    auto previousSegment = [&](const Range& range) -> const MarkdownSegment* {
        if (!reuse || range.past > kept) {
            return nullptr;
        }
        while (earlier < previous->segmentBlocks.size() &&
               previous->segmentBlocks[earlier].first < range.first) {
            ++earlier;
        }
        if (earlier < previous->segmentBlocks.size() &&
            previous->segmentBlocks[earlier] == std::pair(range.first, range.past)) {
            return &previous->segments[earlier];
        }
        return nullptr;
    };
    auto add = [&out](const Range& range, MarkdownSegment segment) {
        segment.id = QString::number(out.segments.size());
        out.segments.push_back(std::move(segment));
        out.segmentBlocks.emplace_back(range.first, range.past);
    };
    for (const Range& range : ranges) {
        const std::vector<Piece>& pieces = out.pieces[range.first];
        if (range.prose && pieces.size() > 1) {
            for (size_t k = 0; k < pieces.size(); ++k) {
                MarkdownSegment segment = proseSegment({pieces[k].html}, pieces[k].measure);
                segment.continues = k + 1 < pieces.size();
                add(range, std::move(segment));
            }
            continue;
        }
        if (!range.prose && pieces.size() > 1) {
            for (size_t k = 0; k < pieces.size(); ++k) {
                add(range,
                    codePartSegment(out.blocks[range.first], int(range.first), pieces[k], k, pieces.size()));
            }
            continue;
        }
        if (const MarkdownSegment* same = previousSegment(range)) {
            MarkdownSegment segment = *same;
            add(range, std::move(segment));
            continue;
        }
        if (!range.prose) {
            add(range, blockSegment(out.blocks[range.first], pieces.front()));
            continue;
        }
        QStringList run;
        bool runHasText = false;
        qsizetype source = 0;
        Measure measure;
        for (size_t i = range.first; i < range.past; ++i) {
            const Piece& piece = out.pieces[i].front();
            // Paragraphs with no markup before this one show nothing, not
            // even the blank line after them.
            if (runHasText) {
                measure.addEmptyLine();
            } else {
                run.clear();
            }
            run.append(piece.html);
            runHasText = runHasText || !piece.html.isEmpty();
            measure.lines.insert(measure.lines.end(), piece.measure.lines.begin(), piece.measure.lines.end());
            measure.advance += piece.measure.advance;
            measure.breaks += piece.measure.breaks;
            source += sourceLength(out.blocks[i]);
        }
        if (runHasText) {
            MarkdownSegment segment = proseSegment(std::move(run), measure);
            segment.naturalWidth = source <= measuredRunLimit
                                       ? naturalWidthOf(segment.paragraphs.join(QStringLiteral("<br/><br/>")))
                                       : -1;
            add(range, std::move(segment));
        }
    }
    return out;
}

Rendering renderVerbatim(const QString& text, const Rendering* previous) {
    Rendering out;
    out.text = text;
    out.verbatim = true;
    Counters& counters = counterStore();
    ++counters.renderings;
    const std::vector<Piece>* earlier =
        previous && previous->verbatim && previous->pieces.size() == 1 ? &previous->pieces.front() : nullptr;
    const QFont font = MirelTokens::Typography::chatBody();
    std::vector<Piece> pieces;
    const auto cuts = cutPoints(text, pieceLimit);
    for (size_t k = 0; k < cuts.size(); ++k) {
        Piece piece;
        piece.source = text.mid(cuts[k].first, cuts[k].second - cuts[k].first);
        if (earlier && k < earlier->size() && (*earlier)[k].source == piece.source) {
            piece = (*earlier)[k];
        } else {
            piece.html = QStringLiteral("<p style=\"margin:0;white-space:pre-wrap;line-height:3.5px;"
                                        "-qt-line-height-type:line-distance;\">");
            appendHtmlEscapedBreakable(piece.html, piece.source);
            piece.html += QStringLiteral("</p>");
            piece.measure.add(piece.source, font);
            ++counters.blocksDrawn;
        }
        MarkdownSegment segment;
        segment.id = QString::number(k);
        segment.kind = QStringLiteral("verbatim");
        segment.html = piece.html;
        segment.continues = k + 1 < cuts.size();
        setEstimate(segment, piece.measure);
        segment.lineHeight = verbatimLineHeight();
        // A text of one piece gets a bubble of its own width.
        if (cuts.size() == 1) {
            segment.naturalWidth = naturalWidthOf(piece.html);
        }
        out.segments.push_back(std::move(segment));
        out.segmentBlocks.emplace_back(0, 0);
        pieces.push_back(std::move(piece));
    }
    out.pieces.push_back(std::move(pieces));
    return out;
}

namespace {

// Main thread only, like the views that read it. Kept by cost: the
// characters of the text and of what was drawn from it.
QCache<QString, Rendering>& renderingCache() {
    static QCache<QString, Rendering> cache(16 * 1024 * 1024);
    return cache;
}

// A cut code block's parts as the whole block colours them; empty for a
// part its own colouring draws alike.
struct ColouredBlock {
    size_t block = 0;
    std::vector<QString> html;
};

std::vector<ColouredBlock> colourCutBlocks(const std::vector<std::pair<size_t, MarkdownBlock>>& blocks,
                                           bool dark) {
    std::vector<ColouredBlock> out;
    for (const auto& [index, block] : blocks) {
        const std::vector<MarkdownPage::CodePart> parts = MarkdownPage::codeParts(block.text);
        const auto runs = MarkdownPage::codeRuns(block.text, block.language, parts);
        const CodeLanguage language =
            CodeLanguages::normalize(block.language.isEmpty() ? std::nullopt : std::optional(block.language));
        ColouredBlock coloured{index, {}};
        for (size_t k = 0; k < parts.size(); ++k) {
            // A part that its own colouring draws alike keeps it (no html):
            // its view need not be laid out again.
            std::vector<CodeTokenKind> own(size_t(parts[k].text.size()), CodeTokenKind::plain);
            CodeBlockHighlighter::forEachToken(parts[k].text, language,
                                               [&own](qsizetype from, qsizetype length, CodeTokenKind kind) {
                                                   std::fill_n(own.begin() + from, length, kind);
                                               });
            bool alike = true;
            qsizetype at = 0;
            for (const MarkdownPageRow::CodeRun& run : runs[k]) {
                for (qsizetype i = 0; i < run.length && alike; ++i) {
                    alike = own[size_t(at + i)] == run.kind;
                }
                at += run.length;
            }
            if (alike) {
                coloured.html.emplace_back();
                continue;
            }
            std::vector<std::pair<qsizetype, CodeTokenKind>> pairs;
            pairs.reserve(runs[k].size());
            for (const MarkdownPageRow::CodeRun& run : runs[k]) {
                pairs.emplace_back(run.length, run.kind);
            }
            coloured.html.push_back(HighlightedCode::html(
                parts[k].text, pairs, dark ? design::MirelAppearance::dark : design::MirelAppearance::light));
        }
        out.push_back(std::move(coloured));
    }
    return out;
}

// What a rendering costs the cache: its text and the markup and source of
// its pieces (its segments share their texts).
qsizetype renderingCost(const Rendering& rendering) {
    qsizetype cost = rendering.text.size();
    for (const std::vector<Piece>& pieces : rendering.pieces) {
        for (const Piece& piece : pieces) {
            cost += piece.html.size() + piece.source.size();
        }
    }
    return std::max<qsizetype>(1, cost);
}

// Puts the coloured parts into the rendering of `messageID`, if it still is
// the one of `text` in `look`.
void takeColours(const QString& messageID, const QString& text, const Look& look,
                 const std::vector<ColouredBlock>& blocks) {
    Rendering* rendering = renderingCache().object(messageID);
    if (!rendering || rendering->text != text || rendering->look != look || rendering->verbatim) {
        return;
    }
    bool changed = false;
    for (const ColouredBlock& coloured : blocks) {
        std::vector<Piece>& pieces = rendering->pieces[coloured.block];
        if (pieces.size() != coloured.html.size()) {
            continue;
        }
        for (const QString& html : coloured.html) {
            changed = changed || !html.isEmpty();
        }
        for (size_t k = 0; k < pieces.size(); ++k) {
            pieces[k].html = coloured.html[k];
        }
        size_t k = 0;
        for (size_t i = 0; i < rendering->segments.size(); ++i) {
            if (rendering->segmentBlocks[i].first == coloured.block && k < pieces.size()) {
                rendering->segments[i].html = pieces[k++].html;
            }
        }
    }
    if (changed) {
        // The coloured parts' markup is counted against the cache's bound
        // as the rendering's first markup was. A rendering the colours make
        // larger than the whole bound stays, alone: dropping it would only
        // render and colour it again when it is next shown.
        QCache<QString, Rendering>& cache = renderingCache();
        Rendering* taken = cache.take(messageID);
        cache.insert(messageID, taken, std::min(renderingCost(*taken), cache.maxCost()));
        Q_EMIT colourer()->coloured(messageID);
    }
}

void colourLater(const QString& messageID, Rendering& rendering) {
    std::vector<std::pair<size_t, MarkdownBlock>> blocks;
    for (size_t b = 0; b < rendering.blocks.size(); ++b) {
        const std::vector<Piece>& pieces = rendering.pieces[b];
        if (rendering.blocks[b].kind == MarkdownBlock::Kind::code && pieces.size() > 1) {
            blocks.emplace_back(b, rendering.blocks[b]);
        }
    }
    if (blocks.empty()) {
        return;
    }
    rendering.colouring = true;
    const QString text = rendering.text;
    const Look look = rendering.look;
    // A pool of its own: a colouring waits behind no file listing or other
    // work of the shared pool, and one runs at a time.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    QtConcurrent::run(pool, [blocks = std::move(blocks), dark = look.dark] {
        return colourCutBlocks(blocks, dark);
    }).then(colourer(), [messageID, text, look](const std::vector<ColouredBlock>& coloured) {
        takeColours(messageID, text, look, coloured);
    });
}

} // namespace

Colourer* colourer() {
    static QPointer<Colourer> instance;
    if (!instance) {
        instance = new Colourer(QCoreApplication::instance());
    }
    return instance;
}

const std::vector<MarkdownSegment>& cachedSegments(const QString& messageID, const QString& text,
                                                   const Look& look, std::vector<MarkdownSegment>& scratch,
                                                   bool verbatim, bool settled) {
    QCache<QString, Rendering>& cache = renderingCache();
    auto draw = [&](const Rendering* previous) {
        return verbatim ? renderVerbatim(text, previous) : render(text, look, previous);
    };
    if (messageID.isEmpty()) {
        scratch = draw(nullptr).segments;
        return scratch;
    }
    Rendering* hit = cache.object(messageID);
    if (hit && hit->text == text && hit->verbatim == verbatim && (verbatim || hit->look == look)) {
        if (settled && !hit->colouring && hit->cutsCode) {
            colourLater(messageID, *hit);
        }
        return hit->segments;
    }
    auto next = std::make_unique<Rendering>(draw(hit));
    if (settled && next->cutsCode) {
        colourLater(messageID, *next);
    }
    scratch = next->segments;
    const qsizetype cost = renderingCost(*next);
    cache.insert(messageID, next.release(), cost);
    return scratch;
}

Counters counters() {
    return counterStore();
}

} // namespace ChatMarkdownSegments

QString ChatMarkdownBody::codeText(int blockIndex) const {
    if (verbatim_ || blockIndex < 0) {
        return {};
    }
    const std::vector<MarkdownBlock> blocks = MarkdownDocument::parse(text_);
    if (size_t(blockIndex) >= blocks.size() || blocks[size_t(blockIndex)].kind != MarkdownBlock::Kind::code) {
        return {};
    }
    return blocks[size_t(blockIndex)].text;
}

ChatMarkdownBody::ChatMarkdownBody(QObject* parent) : QObject(parent) {
    connect(ChatMarkdownSegments::colourer(), &ChatMarkdownSegments::Colourer::coloured, this,
            [this](const QString& id) {
                if (complete_ && id == messageID_) {
                    render();
                }
            });
}

void ChatMarkdownBody::setMessageID(const QString& id) {
    if (id != messageID_) {
        messageID_ = id;
        Q_EMIT messageIDChanged();
        refresh();
    }
}

void ChatMarkdownBody::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        Q_EMIT textChanged();
        refresh();
    }
}

void ChatMarkdownBody::setContent(const QVariant& content) {
    setText(content.metaType() == QMetaType::fromType<MessageTextValue>()
                ? content.value<MessageTextValue>().text
                : content.toString());
}

void ChatMarkdownBody::setFollowsFrames(bool on) {
    if (on != followsFrames_) {
        followsFrames_ = on;
        Q_EMIT followsFramesChanged();
        // Let go: what was held back shows at once, and what is cut is
        // coloured whole.
        if (!on && complete_) {
            render();
        }
    }
}

void ChatMarkdownBody::catchUp() {
    if (behind_) {
        render();
    }
}

void ChatMarkdownBody::setBehind(bool behind) {
    if (behind != behind_) {
        behind_ = behind;
        Q_EMIT behindChanged();
    }
}

void ChatMarkdownBody::setVerbatim(bool on) {
    if (on != verbatim_) {
        verbatim_ = on;
        Q_EMIT verbatimChanged();
        refresh();
    }
}

void ChatMarkdownBody::setDark(bool dark) {
    if (dark != look_.dark) {
        look_.dark = dark;
        Q_EMIT darkChanged();
        refresh();
    }
}

void ChatMarkdownBody::setMarkerColor(const QColor& color) {
    if (color != look_.markerColor) {
        look_.markerColor = color;
        Q_EMIT markerColorChanged();
        refresh();
    }
}

void ChatMarkdownBody::componentComplete() {
    complete_ = true;
    refresh();
}

void ChatMarkdownBody::refresh() {
    // Built from QML, the first rendering waits until every property is set.
    if (!complete_) {
        return;
    }
    // The first text of a body shows at once, so that its row is made at
    // its real height.
    if (followsFrames_ && segments_.count() > 0) {
        setBehind(true);
        return;
    }
    render();
}

void ChatMarkdownBody::render() {
    setBehind(false);
    std::vector<MarkdownSegment> scratch;
    segments_.setRows(
        ChatMarkdownSegments::cachedSegments(messageID_, text_, look_, scratch, verbatim_, !followsFrames_));
}

} // namespace mirel::app
