#include "Session/SessionServices.h"

#include <QDir>

#include "Engine/EngineLaunch.h"

namespace mirel::app {

SessionServices::SessionServices(std::shared_ptr<LogSink> logger, int64_t maxMessagesPerSession)
    : logger_(std::move(logger)), sessionLog_(logger_, QStringLiteral("ui.session")),
      persistenceEnabled_(qEnvironmentVariable("MIREL_DISABLE_STATE_PERSISTENCE") != QStringLiteral("1")),
      userStateStore_(std::make_shared<const UserStatePersistenceStore>(
          QDir::homePath() + QStringLiteral("/.mirel"), maxMessagesPerSession, logger_)),
      bindings_(std::make_shared<SessionBindingCoordinator>(logger_)),
      defaults_(std::make_shared<QSettingsDefaults>(logger_)),
      engineClient_(std::make_shared<EngineClient>(logger_, &EngineLaunch::currentSocketPath,
                                                   &EngineLaunch::currentLaunchToken)),
      rosterSync_(engineClient_, userStateStore_, sessionLog_) {
    readPool_.setMaxThreadCount(2);
    readPool_.setObjectName(QStringLiteral("mirel.session-reads"));
}

void SessionServices::drain() {
    rosterSync_.waitForWork();
    readPool_.waitForDone();
    writes_.waitForIdle();
}

} // namespace mirel::app
