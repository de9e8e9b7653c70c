#pragma once

#include <optional>

#include <QString>

namespace mirel {

// How a workspace file is previewed.
enum class PreviewKind { markdown, htmlWeb, plainText, source };

namespace PreviewKinds {
QString rawValue(PreviewKind kind);
std::optional<PreviewKind> fromRawValue(const QString& text);
} // namespace PreviewKinds

namespace PreviewKindResolver {
// Decided by the file name's ending, in any letter case.
PreviewKind resolve(const QString& fileName);
} // namespace PreviewKindResolver

} // namespace mirel
