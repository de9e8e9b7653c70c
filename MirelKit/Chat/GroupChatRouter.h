#pragma once

#include <vector>

#include <QString>

namespace mirel {

// One bot of a group as the router sees it.
struct GroupBotMember {
    QString id;
    QString handle; // the word after "@", compared without regard to case
    QString displayName;
    bool isDefaultResponder = false;
    bool isEnabled = true;

    friend bool operator==(const GroupBotMember&, const GroupBotMember&) = default;
};

struct GroupRoutingDecision {
    std::vector<QString> targetBotIDs; // in answering order, no repeats
    std::vector<QString> matchedHandles;
    bool usedFallback = false;
    int truncatedCount = 0;

    friend bool operator==(const GroupRoutingDecision&, const GroupRoutingDecision&) = default;
};

// Which bots of a group answer a message: those addressed by "@handle"
// (mentions inside code spans do not count), every enabled bot for "@all",
// or the default responder when nobody is addressed. At most
// `maxConcurrent` addressed bots answer (0 or less: none).
namespace GroupChatRouter {

// The handles addressed in a message, lower-cased, in order, repeats kept.
std::vector<QString> extractHandles(const QString& message);

// When two members share a handle (ignoring case), the first one owns it.
GroupRoutingDecision route(const QString& message, const std::vector<GroupBotMember>& members,
                           int maxConcurrent);

} // namespace GroupChatRouter

} // namespace mirel
