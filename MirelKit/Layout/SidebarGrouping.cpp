#include "Layout/SidebarGrouping.h"

#include <algorithm>
#include <limits>

#include <QHash>
#include <QSet>

#include "Seams/TextRules.h"

namespace mirel {

const std::vector<SidebarGroupKind>& SidebarGroupOrderPolicy::defaultOrder() {
    static const std::vector<SidebarGroupKind> order{SidebarGroupKind::tag, SidebarGroupKind::time,
                                                     SidebarGroupKind::workspace};
    return order;
}

std::vector<SidebarGroupKind>
SidebarGroupOrderPolicy::normalized(const std::vector<SidebarGroupKind>& order) {
    std::vector<SidebarGroupKind> out;
    auto add = [&](SidebarGroupKind k) {
        if (std::find(out.begin(), out.end(), k) == out.end()) {
            out.push_back(k);
        }
    };
    for (SidebarGroupKind k : order) {
        add(k);
    }
    for (SidebarGroupKind k : defaultOrder()) {
        add(k);
    }
    return out;
}

std::vector<SidebarGroupKind> SidebarGroupOrderPolicy::reordered(const std::vector<SidebarGroupKind>& order,
                                                                 SidebarGroupKind moving,
                                                                 SidebarGroupKind to) {
    std::vector<SidebarGroupKind> out = normalized(order);
    if (moving == to) {
        return out;
    }
    auto from = std::find(out.begin(), out.end(), moving);
    auto target = std::find(out.begin(), out.end(), to);
    if (from == out.end() || target == out.end()) {
        return out;
    }
    const auto targetIndex = target - out.begin();
    out.erase(from);
    out.insert(out.begin() + std::min<std::ptrdiff_t>(targetIndex, static_cast<std::ptrdiff_t>(out.size())),
               moving);
    return out;
}

std::vector<SidebarGroupKind> SidebarGroupOrderPolicy::moved(const std::vector<SidebarGroupKind>& order,
                                                             SidebarGroupKind item, int offset) {
    std::vector<SidebarGroupKind> out = normalized(order);
    auto it = std::find(out.begin(), out.end(), item);
    if (it == out.end()) {
        return out;
    }
    const long long index = it - out.begin();
    const long long last = static_cast<long long>(out.size()) - 1;
    const long long target = std::clamp(index + static_cast<long long>(offset), 0LL, last);
    if (target == index) {
        return out;
    }
    out.erase(it);
    out.insert(out.begin() + target, item);
    return out;
}

namespace {

// Sections in first-seen order, looked up by title; each section's ids
// are kept once (hashed, so a thousand bots cost a thousand look-ups).
class SectionList {
public:
    // The index of the section of `title`, creating it at the end when new.
    size_t section(const QString& title) {
        const auto at = byTitle_.constFind(title);
        if (at != byTitle_.constEnd()) {
            return *at;
        }
        byTitle_.insert(title, sections_.size());
        sections_.push_back(BotGroupSection{title, {}});
        members_.emplace_back();
        return sections_.size() - 1;
    }
    void addOnce(size_t section, const QString& id) {
        if (!members_[section].contains(id)) {
            members_[section].insert(id);
            sections_[section].botIDs.push_back(id);
        }
    }
    void add(size_t section, const QString& id) { sections_[section].botIDs.push_back(id); }
    std::vector<BotGroupSection> take() { return std::move(sections_); }

private:
    std::vector<BotGroupSection> sections_;
    std::vector<QSet<QString>> members_;
    QHash<QString, size_t> byTitle_;
};

std::vector<BotGroupSection> groupByTag(const std::vector<BotGroupInput>& items, const QStringList& knownTags,
                                        const QString& untaggedTitle) {
    SectionList list;
    for (const QString& raw : knownTags) {
        const QString tag = text::trimmedWhitespaceAndNewlines(raw);
        if (!tag.isEmpty() && tag != untaggedTitle) {
            list.section(tag);
        }
    }
    BotGroupSection untagged{untaggedTitle, {}};
    QSet<QString> untaggedIDs;
    for (const BotGroupInput& item : items) {
        bool tagged = false;
        for (const QString& raw : item.tags) {
            const QString tag = text::trimmedWhitespaceAndNewlines(raw);
            // A tag spelled like the untagged title would make a second
            // section with the same identity; such a bot counts as untagged.
            if (tag.isEmpty() || tag == untaggedTitle) {
                continue;
            }
            list.addOnce(list.section(tag), item.id);
            tagged = true;
        }
        if (!tagged && !untaggedIDs.contains(item.id)) {
            untaggedIDs.insert(item.id);
            untagged.botIDs.push_back(item.id);
        }
    }
    auto out = list.take();
    if (!untagged.botIDs.isEmpty()) {
        out.push_back(std::move(untagged));
    }
    return out;
}

std::vector<BotGroupSection> groupByTime(const std::vector<BotGroupInput>& items) {
    std::vector<BotGroupSection> buckets{{QStringLiteral("最近 3 天"), {}},
                                         {QStringLiteral("最近 7 天"), {}},
                                         {QStringLiteral("最近 14 天"), {}},
                                         {QStringLiteral("更早"), {}}};
    for (const BotGroupInput& item : items) {
        const int d = item.daysSinceActive;
        const size_t bucket = d < 4 ? 0 : d <= 7 ? 1 : d <= 14 ? 2 : 3;
        buckets[bucket].botIDs.push_back(item.id);
    }
    std::vector<BotGroupSection> out;
    for (auto& b : buckets) {
        if (!b.botIDs.isEmpty()) {
            out.push_back(std::move(b));
        }
    }
    return out;
}

std::vector<BotGroupSection> groupByWorkspace(const std::vector<BotGroupInput>& items,
                                              const QStringList& knownWorkspaces,
                                              const QString& defaultWorkspaceTitle) {
    SectionList list;
    for (const QString& name : knownWorkspaces) {
        if (!name.isEmpty() && name != defaultWorkspaceTitle) {
            list.section(name);
        }
    }
    BotGroupSection fallback{defaultWorkspaceTitle, {}};
    for (const BotGroupInput& item : items) {
        const QString name = text::trimmedWhitespaceAndNewlines(item.workspace);
        if (name.isEmpty() || name == defaultWorkspaceTitle) {
            fallback.botIDs.push_back(item.id);
        } else {
            list.add(list.section(name), item.id);
        }
    }
    auto out = list.take();
    out.push_back(std::move(fallback));
    return out;
}

} // namespace

std::vector<BotGroupSection> BotGrouping::group(const std::vector<BotGroupInput>& items, BotGroupMode mode,
                                                const QStringList& knownWorkspaces,
                                                const QStringList& knownTags, const QString& untaggedTitle,
                                                const QString& defaultWorkspaceTitle) {
    switch (mode) {
    case BotGroupMode::tag:
        return groupByTag(items, knownTags, untaggedTitle);
    case BotGroupMode::time:
        return groupByTime(items);
    case BotGroupMode::workspace:
        return groupByWorkspace(items, knownWorkspaces, defaultWorkspaceTitle);
    }
    return {};
}

int BotGrouping::daysSinceActive(const QDateTime& keyDate, const QDateTime& now) {
    if (!keyDate.isValid() || !now.isValid()) {
        return 0;
    }
    const QDateTime from = keyDate.toLocalTime();
    const QDateTime to = now.toLocalTime();
    if (to < from) {
        return 0;
    }
    qint64 days = from.date().daysTo(to.date());
    // A day counts only once its time of day has come round again.
    if (days > 0 && to.time() < from.time()) {
        --days;
    }
    return static_cast<int>(std::clamp<qint64>(days, 0, std::numeric_limits<int>::max()));
}

} // namespace mirel
