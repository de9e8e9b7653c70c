#pragma once

// The memory client speaks one entry list per scope text ({"scope"} in,
// {"entries": [{id, scope, kind, rev, title, body}]} out); mirel-server's
// memory methods address a document by a scope word and a target id, and
// answer with their own records. This adapter sits between the two: it is an
// invoke function for MemoryRpcClient that reshapes each call into the
// engine's methods over another invoke function (the engine client's).
//
// Scope texts: "bot:<botId>", "group:<groupId>" and "team" (the engine keeps
// team memory under the target "team"). Anything else is refused with
// INVALID_PARAMS before the engine is asked.
//
// Entries on the engine are one line of text. An entry with a title is
// stored as "<title> — <body>" and read back by splitting at the first
// " — "; a line without that separator is read with an empty title. A line
// break is stored as "␤", and "␛" keeps the character after it from being
// read as a break or as the separator, so every title and body comes back as
// written while a line without either reads as it always did.
//
//   memory/list    → memory/list {scope, targetId}; `rev` of every entry is
//                    the document's revision, `kind` the entry's source
//   memory/search  → memory/search {query, scope, targetId}; hits carry the
//                    revision of a fresh list of their scope
//   memory/write   → memory/write "update" when the id names an entry of the
//                    scope, else "add" (the engine then names the entry);
//                    without an expected revision the current one is read
//                    first; source "user", actor "user"
//   memory/undo    → memory/undo of the newest change of the scope that no
//                    undo has reverted yet (read from memory/journal), so
//                    undo after undo walks back; {"ok": false} when there is
//                    none

#include <exception>
#include <optional>

#include <QString>

#include "Client/RpcInvoke.h"

namespace mirel::app {

struct EngineMemoryScope {
    QString word;
    QString targetId;
};

// The scope word and target id of a client scope text; none when the text
// names no scope.
std::optional<EngineMemoryScope> engineMemoryScope(const QString& scopeText);

// The client scope texts for a bot, a group and the team.
QString botMemoryScope(const QString& botId);
QString groupMemoryScope(const QString& groupId);
QString teamMemoryScope();

RpcInvoke makeEngineMemoryInvoke(RpcInvoke engine);

// What to tell the user of a failed memory call: the engine's own message
// when it refused, else the failure's text.
QString memoryFailureText(const std::exception_ptr& failure);

} // namespace mirel::app
