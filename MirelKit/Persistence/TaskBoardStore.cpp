#include "Persistence/TaskBoardStore.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QUuid>

#include "Seams/TextRules.h"
#include "Protocol/JsonReader.h"

namespace mirel {

namespace {

using nlohmann::json;

constexpr qint64 kMaxBoardsFileBytes = 64LL * 1024 * 1024;
// 2001-01-01T00:00:00Z, the origin of the file's "createdAt" seconds.
constexpr qint64 kReferenceDateMs = 978307200000LL;

double toReferenceSeconds(const QDateTime& t) {
    return static_cast<double>(t.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13) {
        throw JsonReadError("createdAt: out of range");
    }
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceDateMs, Qt::UTC);
}

json encodeCard(const BoardTaskItem& c) {
    json j = {{"id", c.id.toStdString()},
              {"title", c.title.toStdString()},
              {"status", rawValue(c.status).toStdString()},
              {"createdAt", toReferenceSeconds(c.createdAt)}};
    if (c.assigneeName) {
        j["assigneeName"] = c.assigneeName->toStdString();
    }
    if (c.lane) {
        j["lane"] = c.lane->toStdString();
    }
    if (c.notes) {
        j["notes"] = c.notes->toStdString();
    }
    return j;
}

BoardTaskItem decodeCard(const json& value) {
    JsonReader r(value, "card");
    BoardTaskItem c;
    c.id = r.requiredString("id");
    c.title = r.requiredString("title");
    c.status = r.requiredEnum<BoardTaskStatus>("status");
    c.assigneeName = r.optionalString("assigneeName");
    c.lane = r.optionalString("lane");
    c.notes = r.optionalString("notes");
    c.createdAt = fromReferenceSeconds(r.requiredDouble("createdAt"));
    return c;
}

// The boards of the file, leaving out (and counting) each card that does not
// decode and each scope that is not a list: one card of a status a newer
// version added must not cost the user the board.
SharedFileState<TaskBoardStore::Boards>::Decoded decodeBoards(const QByteArray& bytes) {
    json root;
    try {
        root = parseJsonStrict(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const std::exception&) {
        return {};
    }
    if (!root.is_object()) {
        return {};
    }
    TaskBoardStore::Boards boards;
    int unreadable = 0;
    for (const auto& [scope, cards] : root.items()) {
        if (!cards.is_array()) {
            ++unreadable;
            continue;
        }
        auto& list = boards[QString::fromStdString(scope)];
        for (const auto& card : cards) {
            try {
                list.push_back(decodeCard(card));
            } catch (const std::exception&) {
                ++unreadable;
            }
        }
    }
    return {std::move(boards), unreadable};
}

QByteArray encodeBoards(const TaskBoardStore::Boards& boards) {
    json root = json::object();
    for (const auto& [scope, cards] : boards) {
        json list = json::array();
        for (const auto& c : cards) {
            list.push_back(encodeCard(c));
        }
        root[scope.toStdString()] = std::move(list);
    }
    return QByteArray::fromStdString(root.dump(-1, ' ', false, json::error_handler_t::strict));
}

} // namespace

namespace BoardTaskStatuses {

QString label(BoardTaskStatus status) {
    switch (status) {
    case BoardTaskStatus::ready:
        return QStringLiteral("待办");
    case BoardTaskStatus::inProgress:
        return QStringLiteral("进行中");
    case BoardTaskStatus::inReview:
        return QStringLiteral("待验收");
    case BoardTaskStatus::done:
        return QStringLiteral("已完成");
    }
    return {};
}

BoardTaskStatus next(BoardTaskStatus status) {
    switch (status) {
    case BoardTaskStatus::ready:
        return BoardTaskStatus::inProgress;
    case BoardTaskStatus::inProgress:
        return BoardTaskStatus::inReview;
    case BoardTaskStatus::inReview:
        return BoardTaskStatus::done;
    case BoardTaskStatus::done:
        return BoardTaskStatus::ready;
    }
    return BoardTaskStatus::ready;
}

} // namespace BoardTaskStatuses

QString TaskBoardStore::newCardID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QDateTime TaskBoardStore::cardTimeNow() {
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
}

QString TaskBoardStore::defaultURL() {
    return QDir::homePath() + QStringLiteral("/.mirel/task-boards.json");
}

TaskBoardStore::TaskBoardStore(const QString& fileURL, std::shared_ptr<LogSink> logger)
    : state_(fileURL, Boards{}, decodeBoards, encodeBoards, kMaxBoardsFileBytes, std::move(logger)) {}

std::vector<BoardTaskItem> TaskBoardStore::tasks(const QString& scopeID) const {
    return state_.read([&](const Boards& boards) {
        auto it = boards.find(scopeID);
        return it == boards.end() ? std::vector<BoardTaskItem>{} : it->second;
    });
}

std::optional<BoardTaskItem> TaskBoardStore::addTask(const QString& scopeID, const QString& title,
                                                     const std::optional<QString>& assigneeName,
                                                     const std::optional<QString>& lane,
                                                     BoardTaskStatus status) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(title);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const BoardTaskItem card{newCardID(), trimmed, status, assigneeName, lane, std::nullopt, cardTimeNow()};
    state_.update([&](Boards& boards) {
        boards[scopeID].push_back(card);
        return true;
    });
    return card;
}

void TaskBoardStore::replaceTasks(const QString& scopeID, const std::vector<BoardTaskItem>& items) {
    state_.update([&](Boards& boards) {
        boards[scopeID] = items;
        return true;
    });
}

namespace {

template <typename Change>
bool changeFirst(TaskBoardStore::Boards& boards, const QString& scopeID, const QString& taskID,
                 Change change) {
    auto it = boards.find(scopeID);
    if (it == boards.end()) {
        return false;
    }
    for (auto& card : it->second) {
        if (card.id == taskID) {
            change(card);
            return true;
        }
    }
    return false;
}

} // namespace

void TaskBoardStore::updateStatus(const QString& scopeID, const QString& taskID, BoardTaskStatus status) {
    state_.update([&](Boards& boards) {
        return changeFirst(boards, scopeID, taskID, [&](BoardTaskItem& c) { c.status = status; });
    });
}

void TaskBoardStore::updateAssignee(const QString& scopeID, const QString& taskID,
                                    const std::optional<QString>& assigneeName) {
    state_.update([&](Boards& boards) {
        return changeFirst(boards, scopeID, taskID, [&](BoardTaskItem& c) { c.assigneeName = assigneeName; });
    });
}

void TaskBoardStore::deleteTask(const QString& scopeID, const QString& taskID) {
    state_.update([&](Boards& boards) {
        auto it = boards.find(scopeID);
        if (it == boards.end()) {
            return false;
        }
        std::erase_if(it->second, [&](const BoardTaskItem& c) { return c.id == taskID; });
        return true;
    });
}

} // namespace mirel
