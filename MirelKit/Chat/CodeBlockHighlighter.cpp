#include "Chat/CodeBlockHighlighter.h"

#include <functional>

#include <QSet>

#include "Seams/TextRules.h"

namespace mirel {

namespace CodeLanguages {

QString displayLabel(CodeLanguage language) {
    switch (language) {
    case CodeLanguage::swift:
        return QStringLiteral("Swift");
    case CodeLanguage::rust:
        return QStringLiteral("Rust");
    case CodeLanguage::javascript:
        return QStringLiteral("JavaScript");
    case CodeLanguage::typescript:
        return QStringLiteral("TypeScript");
    case CodeLanguage::python:
        return QStringLiteral("Python");
    case CodeLanguage::shell:
        return QStringLiteral("Shell");
    case CodeLanguage::json:
        return QStringLiteral("JSON");
    case CodeLanguage::plain:
        return QStringLiteral("Plain");
    }
    return {};
}

CodeLanguage normalize(const std::optional<QString>& tag) {
    if (!tag) {
        return CodeLanguage::plain;
    }
    const QString t = text::trimmedWhitespaceAndNewlines(*tag).toLower();
    static const std::vector<std::pair<QStringList, CodeLanguage>> table = {
        {{QStringLiteral("swift")}, CodeLanguage::swift},
        {{QStringLiteral("rust"), QStringLiteral("rs")}, CodeLanguage::rust},
        {{QStringLiteral("javascript"), QStringLiteral("js"), QStringLiteral("jsx")},
         CodeLanguage::javascript},
        {{QStringLiteral("typescript"), QStringLiteral("ts"), QStringLiteral("tsx")},
         CodeLanguage::typescript},
        {{QStringLiteral("python"), QStringLiteral("py")}, CodeLanguage::python},
        {{QStringLiteral("shell"), QStringLiteral("sh"), QStringLiteral("zsh"), QStringLiteral("bash")},
         CodeLanguage::shell},
        {{QStringLiteral("json")}, CodeLanguage::json},
    };
    for (const auto& [names, language] : table) {
        if (names.contains(t)) {
            return language;
        }
    }
    return CodeLanguage::plain;
}

} // namespace CodeLanguages

namespace CodeBlockHighlighter {

namespace {

QStringList javascriptWords() {
    return {"function", "const",  "let",   "var",   "if",     "else",      "return", "class",
            "import",   "export", "true",  "false", "null",   "undefined", "for",    "while",
            "switch",   "case",   "async", "await", "typeof", "new"};
}

QSet<QString> keywords(CodeLanguage language) {
    QStringList words;
    switch (language) {
    case CodeLanguage::swift:
        words = {"func",   "let",    "var",     "if",   "else",   "return", "struct", "class",  "enum",
                 "import", "public", "private", "true", "false",  "nil",    "guard",  "switch", "case",
                 "for",    "while",  "in",      "self", "throws", "async",  "await"};
        break;
    case CodeLanguage::rust:
        words = {"fn",   "let",   "mut",   "if",  "else",  "return", "struct", "enum", "use", "pub",
                 "true", "false", "match", "for", "while", "in",     "self",   "impl", "mod", "crate"};
        break;
    case CodeLanguage::javascript:
        words = javascriptWords();
        break;
    case CodeLanguage::typescript:
        words = javascriptWords() + QStringList{"type", "interface", "extends", "implements"};
        break;
    case CodeLanguage::python:
        words = {"def",  "class", "if",    "else", "elif", "return", "import", "from",  "True",  "False",
                 "None", "for",   "while", "in",   "with", "as",     "pass",   "yield", "async", "await"};
        break;
    case CodeLanguage::shell:
        words = {"if",    "then", "else", "fi",       "for",    "do", "done",
                 "while", "case", "esac", "function", "return", "in", "export"};
        break;
    case CodeLanguage::json:
    case CodeLanguage::plain:
        break;
    }
    return QSet<QString>(words.begin(), words.end());
}

QString commentMarker(CodeLanguage language) {
    switch (language) {
    case CodeLanguage::swift:
    case CodeLanguage::rust:
    case CodeLanguage::javascript:
    case CodeLanguage::typescript:
        return QStringLiteral("//");
    case CodeLanguage::python:
    case CodeLanguage::shell:
        return QStringLiteral("#");
    case CodeLanguage::json:
    case CodeLanguage::plain:
        break;
    }
    return {};
}

bool isLetter(QStringView c) {
    return QChar::isLetter(text::firstScalar(c));
}
bool isNumeral(QStringView c) {
    return QChar::isNumber(text::firstScalar(c));
}

} // namespace

void forEachToken(const QString& code, CodeLanguage language,
                  const std::function<void(qsizetype from, qsizetype length, CodeTokenKind kind)>& take) {
    if (code.isEmpty()) {
        return;
    }
    const auto b = text::graphemeBoundaries(code);
    const qsizetype n = static_cast<qsizetype>(b.size()) - 1;
    auto at = [&](qsizetype i) { return QStringView(code).mid(b[i], b[i + 1] - b[i]); };
    auto emit = [&](qsizetype from, qsizetype to, CodeTokenKind kind) {
        take(b[from], b[to] - b[from], kind);
    };

    const QSet<QString> words = keywords(language);
    // The marker as clusters: "//" is two, "#" one.
    const QString marker = commentMarker(language);
    const qsizetype markerLength = marker.size();

    qsizetype p = 0;
    while (p < n) {
        const QStringView c = at(p);
        // 1. Line comment up to (not including) the next bare line feed.
        if (markerLength > 0 && p + markerLength <= n) {
            bool matches = true;
            for (qsizetype k = 0; k < markerLength && matches; ++k) {
                matches = at(p + k) == QStringView(marker).mid(k, 1);
            }
            if (matches) {
                qsizetype end = p + markerLength;
                while (end < n && at(end) != u"\n") {
                    ++end;
                }
                emit(p, end, CodeTokenKind::comment);
                p = end;
                continue;
            }
        }
        // 2. Quoted string, backslash escapes, to the same quote or the end.
        if (c == u"\"" || c == u"'") {
            qsizetype end = p + 1;
            while (end < n) {
                const QStringView d = at(end);
                if (d == u"\\") {
                    end = std::min(end + 2, n);
                    continue;
                }
                ++end;
                if (d == c) {
                    break;
                }
            }
            emit(p, end, CodeTokenKind::string);
            p = end;
            continue;
        }
        // 3. Number: numerals and full stops, from a numeral or ".<numeral>".
        if (isNumeral(c) || (c == u"." && p + 1 < n && isNumeral(at(p + 1)))) {
            qsizetype end = p + 1;
            while (end < n && (isNumeral(at(end)) || at(end) == u".")) {
                ++end;
            }
            emit(p, end, CodeTokenKind::number);
            p = end;
            continue;
        }
        // 4. Word. Looked up without a copy of its text.
        if (isLetter(c) || c == u"_") {
            qsizetype end = p + 1;
            while (end < n && (isLetter(at(end)) || isNumeral(at(end)) || at(end) == u"_")) {
                ++end;
            }
            const QString word = QString::fromRawData(code.constData() + b[p], b[end] - b[p]);
            emit(p, end, words.contains(word) ? CodeTokenKind::keyword : CodeTokenKind::plain);
            p = end;
            continue;
        }
        // 5. Any other single character.
        emit(p, p + 1, CodeTokenKind::plain);
        ++p;
    }
}

std::vector<CodeToken> tokenize(const QString& code, CodeLanguage language) {
    std::vector<CodeToken> tokens;
    forEachToken(code, language, [&](qsizetype from, qsizetype length, CodeTokenKind kind) {
        tokens.push_back(CodeToken{code.mid(from, length), kind});
    });
    return tokens;
}

} // namespace CodeBlockHighlighter

} // namespace mirel
