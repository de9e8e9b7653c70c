#include "ChatStageTypes.h"

#include <mutex>

#include <QQmlEngine>

#include "ChatViewTypes.h"
#include "Views/ChatImageMemoryCache.h"
#include "Views/ChatProcessCards.h"
#include "Views/ChatScrollFollow.h"
#include "Views/ChatStageRules.h"
#include "Views/MessageBlockRules.h"

namespace mirel::app {

namespace {

template <typename T> void singleton(const char* name) {
    qmlRegisterSingletonType<T>("Mirel.Chat", 1, 0, name,
                                [](QQmlEngine*, QJSEngine*) -> QObject* { return new T; });
}

} // namespace

void registerChatStageTypes(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] {
        registerChatViewTypes();
        singleton<ChatProcessCardsQml>("ChatProcessCards");
        singleton<MessageBlockRulesQml>("MessageBlockRules");
        singleton<ChatImagesQml>("ChatImages");
        singleton<ChatStageRulesQml>("ChatStageRules");
        qmlRegisterType<ChatScrollFollow>("Mirel.Chat", 1, 0, "ChatScrollFollow");
    });
    installChatImageProvider(engine);
}

} // namespace mirel::app
