#pragma once

#include <optional>

#include "Protocol/WireEnum.h"
#include <QString>

namespace mirel {

// How a workspace file is previewed.
enum class PreviewKind { markdown, htmlWeb, plainText, source };

template <> struct EnumTexts<PreviewKind> {
    static constexpr std::string_view name = "preview kind";
    static constexpr std::array<EnumText<PreviewKind>, 4> cases{{
        {PreviewKind::markdown, "markdown"},
        {PreviewKind::htmlWeb, "htmlWeb"},
        {PreviewKind::plainText, "plainText"},
        {PreviewKind::source, "source"},
    }};
};

namespace PreviewKindResolver {
// Decided by the file name's ending, in any letter case.
PreviewKind resolve(const QString& fileName);
} // namespace PreviewKindResolver

} // namespace mirel
