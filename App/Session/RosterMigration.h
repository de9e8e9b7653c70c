#pragma once

#include <QString>

#include "Engine/EngineClient.h"
#include "Logging/ComponentLogger.h"
#include "Persistence/UserStatePersistenceStore.h"

namespace mirel::app::RosterMigration {

// Moves the older per-kind files of `store` into the engine roster once:
// true when this call moved them and wrote `marker`; false when the marker
// was there already or the move failed (logged, tried again next time).
// Blocking: runs on the roster's worker.
bool migrateIfNeeded(EngineClient& engine, const UserStatePersistenceStore& store, const QString& marker,
                     const ComponentLogger& log);

} // namespace mirel::app::RosterMigration
