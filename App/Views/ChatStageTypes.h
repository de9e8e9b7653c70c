#pragma once

class QQmlEngine;

namespace mirel::app {

// Makes the chat stage's C++ helpers importable as `import Mirel.Chat`
// (the singletons ChatProcessCards, MessageBlockRules, ChatImages and
// ChatStageRules, the type ChatScrollFollow) and gives `engine` the chat
// image provider. Safe to call more than once.
void registerChatStageTypes(QQmlEngine& engine);

} // namespace mirel::app
