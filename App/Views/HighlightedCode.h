#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "Chat/CodeBlockHighlighter.h"
#include "MirelColor.h"

namespace mirel::app {

// What a fenced code block shows: the toolbar's language label and the code
// coloured token by token.
namespace HighlightedCode {
// "Swift", "Rust", ... or "Plain" for an absent, blank or unknown tag.
QString languageLabel(const std::optional<QString>& tag);

// The colour token of a token kind; strings are drawn like plain text.
const design::MirelDynamicColor& colorFor(CodeTokenKind kind);

// The code as rich text, one colour per token and nothing else: every
// character is HTML-escaped, line breaks, tabs and runs of spaces are kept and
// lines never wrap. The empty code gives an empty text.
QString html(const QString& code, const std::optional<QString>& tag, design::MirelAppearance appearance);

// The same rich text with the token kinds given, as (length, kind) runs over
// the code from its start, in place of the code's own tokens: a part of a
// longer block coloured as the block is. Code past the runs is plain.
QString html(const QString& code, const std::vector<std::pair<qsizetype, CodeTokenKind>>& runs,
             design::MirelAppearance appearance);
} // namespace HighlightedCode

// `HighlightedCode` for QML. A tag that is undefined, null or not text counts
// as absent.
class HighlightedCodeQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HighlightedCode)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString label(const QVariant& tag) const;
    Q_INVOKABLE QString html(const QString& code, const QVariant& tag, bool dark) const;
    // `runs`: [length, kind, length, kind, ...] with the kinds' numbers.
    Q_INVOKABLE QString htmlOfRuns(const QString& code, const QVariantList& runs, bool dark) const;

    static std::optional<QString> tagOf(const QVariant& tag);
};

} // namespace mirel::app
