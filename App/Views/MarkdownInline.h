#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <QtQml/qqmlregistration.h>

#include "Chat/InlineMarks.h"

namespace mirel::app {

using mirel::InlineRun;
using mirel::InlineStyle;

// Inline Markdown as rich text; the runs themselves are MirelKit's
// (`mirel::MarkdownInline::ascribed`).
namespace MarkdownInline {
using mirel::MarkdownInline::ascribed;
using mirel::MarkdownInline::highlightMarker;

// The styled runs as spans of rich text, each carrying its whole style (the
// base font's family, size and weight included), to be set inside a larger
// text: every character escaped, line breaks as <br/>.
QString ascribedSpans(const QString& source, const QFont& baseFont);

// The same runs as rich text for a Qt Quick text item: every character of the
// source is HTML-escaped, so markup inside a message is shown, never obeyed.
// Line breaks and spaces are kept as written; lines are 3.5 units apart.
QString ascribedHtml(const QString& source, const QFont& baseFont);

// `ascribedHtml` of runs already styled (a part of a longer text, styled as
// the whole text is).
QString runsHtml(const QVector<InlineRun>& runs, const QFont& baseFont);
} // namespace MarkdownInline

// `MarkdownInline` for QML: `MarkdownInline.html(source, font)`.
class MarkdownInlineQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MarkdownInline)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString html(const QString& source, const QFont& baseFont) const {
        return MarkdownInline::ascribedHtml(source, baseFont);
    }
    // `runs`: [text, style, text, style, ...] with the styles' numbers.
    Q_INVOKABLE QString htmlOfRuns(const QVariantList& runs, const QFont& baseFont) const;
};

} // namespace mirel::app
