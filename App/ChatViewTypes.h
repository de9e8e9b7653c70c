#pragma once

namespace mirel::app {

// Makes the chat views' C++ helpers importable as `import Mirel.Chat`:
// the singletons `MarkdownInline`, `HighlightedCode` and `MirelClipboard`. Safe to call more than
// once.
void registerChatViewTypes();

} // namespace mirel::app
