#include "Views/ChatMarkdownBody.h"

#include <optional>

#include <QCache>
#include <QTextDocument>

#include "MirelTokens.h"
#include "Views/HighlightedCode.h"
#include "Views/MarkdownInline.h"
#include "Views/PreviewDocumentModels.h"

namespace mirel::app {

using design::MirelTokens;

QVariant MarkdownSegmentModel::data(const QModelIndex& index, int role) const {
    const MarkdownSegment* row = rowAt(index);
    if (!row || role != ModelDataRole) {
        return {};
    }
    return QVariantMap{
        {QStringLiteral("kind"), row->kind},
        {QStringLiteral("html"), row->html},
        {QStringLiteral("block"), row->block},
        {QStringLiteral("naturalWidth"), row->naturalWidth},
    };
}

QHash<int, QByteArray> MarkdownSegmentModel::roleNames() const {
    return {{ModelDataRole, "modelData"}};
}

namespace ChatMarkdownSegments {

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

QString drawPiece(const MarkdownBlock& block, const Look& look) {
    const QFont body = MirelTokens::Typography::chatBody();
    switch (block.kind) {
    case MarkdownBlock::Kind::heading:
        return MarkdownInline::ascribedSpans(block.text, MirelTokens::uiFont(14, QFont::DemiBold));
    case MarkdownBlock::Kind::paragraph:
        return MarkdownInline::ascribedSpans(block.text, body);
    case MarkdownBlock::Kind::tasks: {
        QString html;
        for (size_t i = 0; i < block.tasks.size(); ++i) {
            if (i > 0) {
                html += QStringLiteral("<br/>");
            }
            const MarkdownTaskItem& task = block.tasks[i];
            // The box is drawn as it is; only the item's own text is Markdown.
            html += MarkdownInline::ascribedSpans(task.checked ? QStringLiteral("\u2611\u00a0\u00a0")
                                                               : QStringLiteral("\u2610\u00a0\u00a0"),
                                                  QFont(body));
            html += MarkdownInline::ascribedSpans(task.text, body);
        }
        return html;
    }
    case MarkdownBlock::Kind::list: {
        QString html;
        const QString markerStyle =
            QStringLiteral("<span style=\"color:%1\">").arg(look.markerColor.name(QColor::HexArgb));
        for (size_t i = 0; i < block.items.size(); ++i) {
            if (i > 0) {
                html += QStringLiteral("<br/>");
            }
            const QString marker = block.ordered ? QString::number(i + 1) + QStringLiteral(".\u00a0")
                                                 : QStringLiteral("\u2022\u00a0\u00a0");
            html += markerStyle + MarkdownInline::ascribedSpans(marker, body) + QStringLiteral("</span>");
            html += MarkdownInline::ascribedSpans(block.items[i], body);
        }
        return html;
    }
    case MarkdownBlock::Kind::code:
        return HighlightedCode::html(
            block.text, block.language.isEmpty() ? std::nullopt : std::optional<QString>(block.language),
            look.dark ? design::MirelAppearance::dark : design::MirelAppearance::light);
    case MarkdownBlock::Kind::blockquote:
    case MarkdownBlock::Kind::table:
    case MarkdownBlock::Kind::mermaid:
        return {};
    }
    return {};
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

} // namespace

Rendering render(const QString& text, const Look& look, const Rendering* previous) {
    Rendering out;
    out.text = text;
    out.look = look;
    out.blocks = MarkdownDocument::parse(text);
    out.pieces.reserve(out.blocks.size());
    const bool reuse = previous && previous->look == look;
    Counters& counters = counterStore();
    ++counters.renderings;
    // How many leading blocks are those of `previous`: a streamed reply
    // changes only at its end.
    size_t kept = 0;
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        if (reuse && i < previous->blocks.size() && previous->blocks[i] == out.blocks[i]) {
            out.pieces.push_back(previous->pieces[i]);
            if (kept == i) {
                ++kept;
            }
        } else {
            out.pieces.push_back(drawPiece(out.blocks[i], look));
            ++counters.blocksDrawn;
        }
    }

    // The segments as ranges of blocks first: prose runs merge until their
    // source passes the limit, every other block stands alone.
    struct Range {
        size_t first;
        size_t past;
        bool prose;
    };
    std::vector<Range> ranges;
    std::optional<size_t> runFirst;
    qsizetype runSource = 0;
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        const MarkdownBlock& block = out.blocks[i];
        if (isProse(block.kind)) {
            if (runFirst && runSource > proseRunLimit) {
                ranges.push_back({*runFirst, i, true});
                runFirst.reset();
                runSource = 0;
            }
            if (!runFirst) {
                runFirst = i;
            }
            runSource += sourceLength(block);
            continue;
        }
        if (runFirst) {
            ranges.push_back({*runFirst, i, true});
            runFirst.reset();
            runSource = 0;
        }
        ranges.push_back({i, i + 1, false});
    }
    if (runFirst) {
        ranges.push_back({*runFirst, out.blocks.size(), true});
    }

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
    auto add = [&out](const Range& range, QString kind, QString html, QVariantMap block, qreal naturalWidth) {
        out.segments.push_back({QString::number(out.segments.size()), std::move(kind), std::move(html),
                                std::move(block), naturalWidth});
        out.segmentBlocks.emplace_back(range.first, range.past);
    };
    for (const Range& range : ranges) {
        if (const MarkdownSegment* same = previousSegment(range)) {
            add(range, same->kind, same->html, same->block, same->naturalWidth);
            continue;
        }
        if (!range.prose) {
            const MarkdownBlock& block = out.blocks[range.first];
            add(range, QStringLiteral("block"),
                block.kind == MarkdownBlock::Kind::code ? out.pieces[range.first] : QString(),
                markdownBlockVariant(block), -1);
            continue;
        }
        QString run;
        qsizetype source = 0;
        for (size_t i = range.first; i < range.past; ++i) {
            if (!run.isEmpty()) {
                run += QStringLiteral("<br/><br/>");
            }
            run += out.pieces[i];
            source += sourceLength(out.blocks[i]);
        }
        if (!run.isEmpty()) {
            const qreal naturalWidth = source <= measuredRunLimit ? naturalWidthOf(run) : -1;
            add(range, QStringLiteral("prose"), std::move(run), {}, naturalWidth);
        }
    }
    return out;
}

const std::vector<MarkdownSegment>& cachedSegments(const QString& messageID, const QString& text,
                                                   const Look& look, std::vector<MarkdownSegment>& scratch) {
    // Main thread only, like the views that read it. Kept by cost: the
    // characters of the text and of what was drawn from it.
    static QCache<QString, Rendering> cache(16 * 1024 * 1024);
    if (messageID.isEmpty()) {
        scratch = render(text, look).segments;
        return scratch;
    }
    if (const Rendering* hit = cache.object(messageID); hit && hit->text == text && hit->look == look) {
        return hit->segments;
    }
    auto next = std::make_unique<Rendering>(render(text, look, cache.object(messageID)));
    qsizetype cost = next->text.size();
    for (const QString& piece : next->pieces) {
        cost += piece.size();
    }
    scratch = next->segments;
    cache.insert(messageID, next.release(), std::max<qsizetype>(1, cost));
    return scratch;
}

Counters counters() {
    return counterStore();
}

} // namespace ChatMarkdownSegments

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
        // Let go: what was held back shows at once.
        if (!on) {
            catchUp();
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
    segments_.setRows(ChatMarkdownSegments::cachedSegments(messageID_, text_, look_, scratch));
}

} // namespace mirel::app
