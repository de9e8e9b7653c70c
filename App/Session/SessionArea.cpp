#include "SessionArea.h"

#include "AppSession.h"

namespace mirel::app {

SessionArea::SessionArea(AppSession& session) : QObject(&session), session_(session) {}

} // namespace mirel::app
