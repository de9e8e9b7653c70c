#pragma once

#include <QString>

namespace mirel {

// Cleans an assistant text for display: removes memory blocks that leaked
// from the prompt into a reply, folds runs of three or more line feeds into
// one blank line and trims both ends.
namespace ChatMarkdownSanitize {
QString forDisplay(const QString& text);
} // namespace ChatMarkdownSanitize

} // namespace mirel
