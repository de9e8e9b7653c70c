#include "EngineArea.h"

#include "AppSession.h"
#include "EngineLaunch.h"

namespace mirel::app {

EngineArea::EngineArea(AppSession& session) : SessionArea(session) {
    std::shared_ptr<LogSink> launchLogger = session.logger();
    engineSwitchController_ = std::make_unique<EngineSwitchController>(
        launchLogger, [launchLogger](EngineKind kind) { return EngineLaunch::switchEngine(kind, launchLogger); });
}

} // namespace mirel::app
