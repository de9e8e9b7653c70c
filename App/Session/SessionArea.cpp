#include "Session/SessionArea.h"

#include "Session/AppSession.h"

namespace mirel::app {

SessionArea::SessionArea(AppSession& session) : QObject(&session), session_(session) {}

} // namespace mirel::app
