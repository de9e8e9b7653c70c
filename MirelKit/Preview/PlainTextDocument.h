#pragma once

#include <vector>

#include <QString>

namespace mirel {

struct PlainTextBlock {
    enum class Kind { heading, bullet, paragraph, divider };
    Kind kind = Kind::paragraph;
    QString text; // empty for a divider

    static PlainTextBlock heading(QString t) { return {Kind::heading, std::move(t)}; }
    static PlainTextBlock bullet(QString t) { return {Kind::bullet, std::move(t)}; }
    static PlainTextBlock paragraph(QString t) { return {Kind::paragraph, std::move(t)}; }
    static PlainTextBlock divider() { return {Kind::divider, {}}; }
    friend bool operator==(const PlainTextBlock&, const PlainTextBlock&) = default;

    // The kind's name as the views read it ("heading", "bullet", ...).
    static QString kindName(Kind kind);
};

struct PlainTextStats {
    int characterCount = 0; // code points that are not white space or line breaks
    int lineCount = 1;
    int estimatedMinutes = 1; // 400 characters a minute, rounded up, at least 1
    friend bool operator==(const PlainTextStats&, const PlainTextStats&) = default;
};

// A plain-text file read as a page: headings, bullets, paragraphs and
// dividers, with reading statistics. Line lengths ("at most 36 characters",
// "at least four") count user-perceived characters.
class PlainTextDocument {
public:
    explicit PlainTextDocument(const QString& source);

    std::vector<PlainTextBlock> blocks;
    PlainTextStats stats;
};

} // namespace mirel
