#include "ChatViewTypes.h"

#include <QQmlEngine>

#include "ClipboardHelper.h"
#include "HighlightedCode.h"
#include "MarkdownInline.h"

namespace mirel::app {

void registerChatViewTypes() {
    static const bool registered = [] {
        qmlRegisterSingletonType<MarkdownInlineQml>(
            "Mirel.Chat", 1, 0, "MarkdownInline",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new MarkdownInlineQml; });
        qmlRegisterSingletonType<ClipboardHelper>(
            "Mirel.Chat", 1, 0, "MirelClipboard",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new ClipboardHelper; });
        qmlRegisterSingletonType<HighlightedCodeQml>(
            "Mirel.Chat", 1, 0, "HighlightedCode",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new HighlightedCodeQml; });
        return true;
    }();
    (void)registered;
}

} // namespace mirel::app
