#include "Views/HighlightedCode.h"

#include <algorithm>

#include "MirelTokens.h"
#include "Views/RichTextEscape.h"

namespace mirel::app {

using design::MirelTokens;

QString HighlightedCode::languageLabel(const std::optional<QString>& tag) {
    return CodeLanguages::displayLabel(CodeLanguages::normalize(tag));
}

const design::MirelDynamicColor& HighlightedCode::colorFor(CodeTokenKind kind) {
    switch (kind) {
    case CodeTokenKind::keyword:
        return MirelTokens::Colors::statusRunning();
    case CodeTokenKind::comment:
        return MirelTokens::Colors::textTertiary();
    case CodeTokenKind::number:
        return MirelTokens::Colors::textSecondary();
    case CodeTokenKind::plain:
    case CodeTokenKind::string:
        break;
    }
    return MirelTokens::Colors::textPrimary();
}

namespace {

// `white-space:pre` keeps spaces and tabs and never wraps, so a long line
// widens the text and the block scrolls sideways.
constexpr auto kCodeOpen = "<p style=\"margin:0;white-space:pre;\">";

// Writes the code's coloured runs: neighbouring runs of one colour (a
// word, the space after it, a string drawn as plain text) share one span,
// which keeps the markup, and the time the text view takes to read it, a
// small multiple of the code.
class SpanWriter {
public:
    SpanWriter(QString& out, QStringView code, design::MirelAppearance appearance)
        : out_(out), code_(code), appearance_(appearance) {
        out_.reserve(out_.size() + code.size() * 2 + 64);
    }
    void add(qsizetype from, qsizetype length, CodeTokenKind kind) {
        const QRgb color = HighlightedCode::colorFor(kind).resolve(appearance_).rgba();
        if (length <= 0) {
            return;
        }
        if (open_ && color == color_ && from == end_) {
            end_ += length;
            return;
        }
        flush();
        open_ = true;
        color_ = color;
        from_ = from;
        end_ = from + length;
    }
    void flush() {
        if (!open_) {
            return;
        }
        out_ +=
            QStringLiteral("<span style=\"color:%1;\">").arg(QColor::fromRgba(color_).name(QColor::HexArgb));
        appendHtmlEscaped(out_, code_.mid(from_, end_ - from_));
        out_ += QStringLiteral("</span>");
        open_ = false;
    }

private:
    QString& out_;
    QStringView code_;
    design::MirelAppearance appearance_;
    bool open_ = false;
    QRgb color_ = 0;
    qsizetype from_ = 0;
    qsizetype end_ = 0;
};

} // namespace

QString HighlightedCode::html(const QString& code, const std::optional<QString>& tag,
                              design::MirelAppearance appearance) {
    if (code.isEmpty()) {
        return {};
    }
    QString out = QString::fromLatin1(kCodeOpen);
    SpanWriter spans(out, code, appearance);
    CodeBlockHighlighter::forEachToken(
        code, CodeLanguages::normalize(tag),
        [&spans](qsizetype from, qsizetype length, CodeTokenKind kind) { spans.add(from, length, kind); });
    spans.flush();
    out += QStringLiteral("</p>");
    return out;
}

QString HighlightedCode::html(const QString& code,
                              const std::vector<std::pair<qsizetype, CodeTokenKind>>& runs,
                              design::MirelAppearance appearance) {
    if (code.isEmpty()) {
        return {};
    }
    QString out = QString::fromLatin1(kCodeOpen);
    SpanWriter spans(out, code, appearance);
    qsizetype at = 0;
    for (const auto& [length, kind] : runs) {
        const qsizetype take = std::min(length, code.size() - at);
        if (take <= 0) {
            break;
        }
        spans.add(at, take, kind);
        at += take;
    }
    if (at < code.size()) {
        spans.add(at, code.size() - at, CodeTokenKind::plain);
    }
    spans.flush();
    out += QStringLiteral("</p>");
    return out;
}

std::optional<QString> HighlightedCodeQml::tagOf(const QVariant& tag) {
    if (!tag.isValid() || tag.isNull() || tag.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return tag.toString();
}

QString HighlightedCodeQml::label(const QVariant& tag) const {
    return HighlightedCode::languageLabel(tagOf(tag));
}

QString HighlightedCodeQml::html(const QString& code, const QVariant& tag, bool dark) const {
    return HighlightedCode::html(code, tagOf(tag),
                                 dark ? design::MirelAppearance::dark : design::MirelAppearance::light);
}

QString HighlightedCodeQml::htmlOfRuns(const QString& code, const QVariantList& runs, bool dark) const {
    std::vector<std::pair<qsizetype, CodeTokenKind>> kinds;
    kinds.reserve(static_cast<size_t>(runs.size() / 2));
    for (qsizetype i = 0; i + 1 < runs.size(); i += 2) {
        const int kind = runs[i + 1].toInt();
        const bool known =
            kind >= static_cast<int>(CodeTokenKind::plain) && kind <= static_cast<int>(CodeTokenKind::number);
        kinds.emplace_back(runs[i].toLongLong(),
                           known ? static_cast<CodeTokenKind>(kind) : CodeTokenKind::plain);
    }
    return HighlightedCode::html(code, kinds,
                                 dark ? design::MirelAppearance::dark : design::MirelAppearance::light);
}

} // namespace mirel::app
