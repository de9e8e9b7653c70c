#include "Preview/PreviewKind.h"

namespace mirel {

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
