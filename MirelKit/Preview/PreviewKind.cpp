#include "Preview/PreviewKind.h"

namespace mirel {

namespace PreviewKinds {
QString rawValue(PreviewKind kind) {
    switch (kind) {
    case PreviewKind::markdown:
        return QStringLiteral("markdown");
    case PreviewKind::htmlWeb:
        return QStringLiteral("htmlWeb");
    case PreviewKind::plainText:
        return QStringLiteral("plainText");
    case PreviewKind::source:
        return QStringLiteral("source");
    }
    return QStringLiteral("source");
}

std::optional<PreviewKind> fromRawValue(const QString& text) {
    for (auto k :
         {PreviewKind::markdown, PreviewKind::htmlWeb, PreviewKind::plainText, PreviewKind::source}) {
        if (rawValue(k) == text) {
            return k;
        }
    }
    return std::nullopt;
}
} // namespace PreviewKinds

PreviewKind PreviewKindResolver::resolve(const QString& fileName) {
    const QString name = fileName.toLower();
    auto endsWithAny = [&](std::initializer_list<const char*> suffixes) {
        for (const char* s : suffixes) {
            if (name.endsWith(QLatin1String(s))) {
                return true;
            }
        }
        return false;
    };
    if (endsWithAny({".md", ".markdown", ".mdx"})) {
        return PreviewKind::markdown;
    }
    if (endsWithAny({".html", ".htm"})) {
        return PreviewKind::htmlWeb;
    }
    if (endsWithAny({".txt", ".text"})) {
        return PreviewKind::plainText;
    }
    return PreviewKind::source;
}

} // namespace mirel
