#include "Views/TaskBoardPanelHost.h"

#include <set>

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "Logging/ComponentLogger.h"
#include "Seams/TextRules.h"
#include "Session/AppSession.h"

namespace mirel::app {

namespace {

const QString kNoReply = QStringLiteral("当前对话尚无 AI 回复，请先在对话中生成任务拆解。");
const QString kNoListItem = QStringLiteral("未在最新回复中识别到列表项（支持 `- [ ]` / `1.` / `-` 列表）。");
const QString kAllPresent = QStringLiteral("最新回复中的任务均已在看板中。");
const QString kBoardNotFound = QStringLiteral("当前工作区未找到 spec/tasks/BOARD.md。");
const QString kNoBoardRow = QStringLiteral("BOARD.md 中未解析到任务行。");
const QString kDecompositionSent =
    QStringLiteral("已发送拆解指令，待回复完成后点击右上角「拆解」即可一键入板。");
const QString kDecompositionRequest = QStringLiteral(
    "请帮我把当前目标拆解为 3-5 个可并行执行的子任务清单（每条用 `- [ ] @Bot 任务描述` 格式）。");
const QString kDispatchText = QStringLiteral("请认领并执行看板任务：");
const QString kSaveFailed = QStringLiteral("看板未能保存，请稍后重试。");

bool hasName(const std::optional<QString>& name) {
    return name && !name->isEmpty();
}

} // namespace

TaskBoardPanelHost::TaskBoardPanelHost(QObject* parent)
    : TaskBoardPanelHost(TaskBoardStore::defaultURL(), parent) {}

TaskBoardPanelHost::TaskBoardPanelHost(const QString& fileURL, QObject* parent)
    : QObject(parent), store_(std::make_shared<TaskBoardStore>(fileURL)), cards_(this) {
    // One store call at a time, in the order asked.
    worker_.setMaxThreadCount(1);
}

TaskBoardPanelHost::~TaskBoardPanelHost() {
    worker_.waitForDone();
}

void TaskBoardPanelHost::setSession(AppSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    if (session_) {
        // The store reports a board file it had to set aside to the app's
        // log: made again with it (nothing runs on the old one any more).
        worker_.waitForDone();
        store_ = std::make_shared<TaskBoardStore>(store_->fileURL(), session_->services().logger());
    }
    followSession();
    Q_EMIT sessionChanged();
    Q_EMIT memberBotNamesChanged();
    reload();
}

void TaskBoardPanelHost::followSession() {
    for (const auto& c : followed_) {
        disconnect(c);
    }
    followed_.clear();
    if (!session_) {
        return;
    }
    // Another conversation: its board, with the filter, the add bar and
    // the notice as they were.
    followed_.push_back(
        connect(session_->roster(), &RosterArea::currentBotIDChanged, this, [this] { reload(); }));
    // Renamed, added or removed bots change the assignee choices and badges.
    followed_.push_back(connect(session_->roster()->botsModel(), &RowListModel::rowsReplaced, this, [this] {
        Q_EMIT memberBotNamesChanged();
        refreshCards();
    }));
}

QString TaskBoardPanelHost::scopeID() const {
    return session_ ? session_->roster()->currentBotID() : QString();
}

QString TaskBoardPanelHost::filterStatus() const {
    return filterStatus_ ? rawValue(*filterStatus_) : QString();
}

void TaskBoardPanelHost::setFilterStatus(const QString& status) {
    std::optional<BoardTaskStatus> next;
    if (!status.isEmpty()) {
        next = fromRawValue<BoardTaskStatus>(status);
        if (!next) {
            return;
        }
    }
    if (next == filterStatus_) {
        return;
    }
    filterStatus_ = next;
    refreshCards();
    Q_EMIT filterStatusChanged();
}

void TaskBoardPanelHost::setNewTitle(const QString& title) {
    if (newTitle_ != title) {
        newTitle_ = title;
        Q_EMIT newTitleChanged();
    }
}

void TaskBoardPanelHost::setNewAssignee(const QString& name) {
    if (newAssignee_ != name) {
        newAssignee_ = name;
        Q_EMIT newAssigneeChanged();
    }
}

void TaskBoardPanelHost::setShowsComposer(bool shows) {
    if (showsComposer_ != shows) {
        showsComposer_ = shows;
        Q_EMIT showsComposerChanged();
    }
}

void TaskBoardPanelHost::setBannerNotice(const QString& text) {
    if (bannerNotice_ != text) {
        bannerNotice_ = text;
        Q_EMIT bannerNoticeChanged();
    }
}

int TaskBoardPanelHost::doneCount() const {
    return int(std::count_if(tasks_.begin(), tasks_.end(),
                             [](const BoardTaskItem& t) { return t.status == BoardTaskStatus::done; }));
}

QVariantList TaskBoardPanelHost::statusCounts() const {
    QVariantList out;
    for (const BoardTaskStatus status : allCases<BoardTaskStatus>()) {
        out << int(std::count_if(tasks_.begin(), tasks_.end(),
                                 [&](const BoardTaskItem& t) { return t.status == status; }));
    }
    return out;
}

QStringList TaskBoardPanelHost::memberBotNames() const {
    QStringList out;
    if (session_) {
        for (const DemoBot& bot : session_->roster()->bots()) {
            if (!bot.isGroup) {
                out << bot.name;
            }
        }
    }
    return out;
}

// --- Reading and showing ---

void TaskBoardPanelHost::queue(StoreCall call, std::function<void(const QString&)> after) {
    const QString scope = scopeID();
    if (pending_++ == 0) {
        Q_EMIT busyChanged();
    }
    QPointer<TaskBoardPanelHost> self(this);
    QtConcurrent::run(&worker_, [store = store_, call = std::move(call), scope] {
        Done done;
        if (call) {
            try {
                done.notice = call(*store);
            } catch (const std::exception& e) {
                done.failure = QString::fromUtf8(e.what());
            } catch (...) {
                done.failure = QStringLiteral("unknown error");
            }
            // What was not written is not kept: the board is shown as the
            // file holds it.
            if (done.failure) {
                store->discardUnwritten();
            }
        }
        done.tasks = store->tasks(scope);
        return done;
    }).then(this, [self, scope, after = std::move(after)](Done done) {
        if (!self) {
            return;
        }
        if (done.failure) {
            self->saveFailed(*done.failure);
        } else if (after) {
            after(done.notice);
        }
        // While calls are queued, the shown list holds their changes
        // already; the store's answer is taken after the last one.
        if (--self->pending_ == 0) {
            if (scope == self->scopeID()) {
                self->showTasks(std::move(done.tasks));
            }
            Q_EMIT self->busyChanged();
        }
    });
}

void TaskBoardPanelHost::saveFailed(const QString& reason) {
    ComponentLogger(session_ ? session_->services().logger() : nullptr, QStringLiteral("ui.task_board"))
        .warn(QStringLiteral("save_failed"), {{QStringLiteral("reason"), reason}});
    // The fixed notice for the user; the reason (it names files) is logged.
    setBannerNotice(kSaveFailed);
}

void TaskBoardPanelHost::reload() {
    // The store's reads are in memory (and a look at the file), so they run
    // here; while writes are queued, the read waits for them.
    if (pending_ > 0) {
        queue({});
        return;
    }
    showTasks(store_->tasks(scopeID()));
}

void TaskBoardPanelHost::showTasks(std::vector<BoardTaskItem> tasks) {
    if (tasks == tasks_) {
        return;
    }
    tasks_ = std::move(tasks);
    refreshCards();
    Q_EMIT countsChanged();
}

void TaskBoardPanelHost::editShown(const std::function<void(std::vector<BoardTaskItem>&)>& edit) {
    std::vector<BoardTaskItem> next = tasks_;
    edit(next);
    showTasks(std::move(next));
}

void TaskBoardPanelHost::refreshCards() {
    std::vector<const DemoBot*> members;
    if (session_) {
        for (const DemoBot& bot : session_->roster()->bots()) {
            if (!bot.isGroup) {
                members.push_back(&bot);
            }
        }
    }
    std::vector<BoardTaskCard> rows;
    rows.reserve(tasks_.size());
    for (const BoardTaskItem& t : tasks_) {
        if (filterStatus_ && t.status != *filterStatus_) {
            continue;
        }
        BoardTaskCard card{
            t.id,        t.title, t.status, t.assigneeName.value_or(QString()), t.lane.value_or(QString()),
            std::nullopt};
        if (hasName(t.assigneeName)) {
            for (const DemoBot* bot : members) {
                if (bot->name == *t.assigneeName) {
                    card.assigneeColorHex = bot->iconColorHex;
                    break;
                }
            }
        }
        rows.push_back(std::move(card));
    }
    cards_.setRows(std::move(rows));
}

// --- Local editing ---

void TaskBoardPanelHost::toggleComposer() {
    setShowsComposer(!showsComposer_);
    if (newAssignee_.isEmpty()) {
        const QStringList names = memberBotNames();
        setNewAssignee(names.isEmpty() ? QString() : names.first());
    }
}

void TaskBoardPanelHost::commitNewTask() {
    const QString scope = scopeID();
    const QString title = newTitle_;
    const std::optional<QString> assignee =
        newAssignee_.isEmpty() ? std::nullopt : std::optional<QString>(newAssignee_);
    queue([scope, title, assignee](TaskBoardStore& store) {
        store.addTask(scope, title, assignee, std::nullopt, BoardTaskStatus::ready);
        return QString();
    });
    setNewTitle({});
    setShowsComposer(false);
}

namespace {

BoardTaskItem* firstWithID(std::vector<BoardTaskItem>& tasks, const QString& id) {
    for (auto& t : tasks) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace

void TaskBoardPanelHost::advance(const QString& taskID) {
    std::vector<BoardTaskItem> shown = tasks_;
    const BoardTaskItem* task = firstWithID(shown, taskID);
    if (!task) {
        return;
    }
    const BoardTaskStatus next = BoardTaskStatuses::next(task->status);
    const QString scope = scopeID();
    editShown([&](auto& tasks) { firstWithID(tasks, taskID)->status = next; });
    queue([scope, taskID, next](TaskBoardStore& store) {
        store.updateStatus(scope, taskID, next);
        return QString();
    });
}

void TaskBoardPanelHost::remove(const QString& taskID) {
    const QString scope = scopeID();
    editShown(
        [&](auto& tasks) { std::erase_if(tasks, [&](const BoardTaskItem& t) { return t.id == taskID; }); });
    queue([scope, taskID](TaskBoardStore& store) {
        store.deleteTask(scope, taskID);
        return QString();
    });
}

void TaskBoardPanelHost::assign(const QString& taskID, const QString& name) {
    const QString scope = scopeID();
    const std::optional<QString> assignee = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    editShown([&](auto& tasks) {
        if (BoardTaskItem* t = firstWithID(tasks, taskID)) {
            t->assigneeName = assignee;
        }
    });
    queue([scope, taskID, assignee](TaskBoardStore& store) {
        store.updateAssignee(scope, taskID, assignee);
        return QString();
    });
}

// --- The conversation and the workspace ---

void TaskBoardPanelHost::dispatch(const QString& taskID) {
    std::vector<BoardTaskItem> shown = tasks_;
    const BoardTaskItem* found = firstWithID(shown, taskID);
    if (!found || !session_) {
        return;
    }
    const BoardTaskItem task = *found;
    const QString scope = scopeID();
    editShown([&](auto& tasks) { firstWithID(tasks, taskID)->status = BoardTaskStatus::inProgress; });
    queue([scope, taskID](TaskBoardStore& store) {
        store.updateStatus(scope, taskID, BoardTaskStatus::inProgress);
        return QString();
    });
    const QString prefix =
        hasName(task.assigneeName) ? QStringLiteral("@") + *task.assigneeName + QLatin1Char(' ') : QString();
    session_->composer()->setDraft(prefix + kDispatchText + task.title);
    session_->composer()->sendDraft();
}

void TaskBoardPanelHost::requestDecomposition() {
    if (!session_) {
        return;
    }
    session_->composer()->setDraft(kDecompositionRequest);
    session_->composer()->sendDraft();
    setBannerNotice(kDecompositionSent);
}

std::pair<std::vector<BoardTaskItem>, int>
TaskBoardPanelHost::mergeExtracted(const std::vector<BoardTaskItem>& tasks,
                                   const std::vector<BoardTaskItem>& extracted) {
    std::set<QString> titles;
    for (const auto& t : tasks) {
        titles.insert(t.title);
    }
    std::vector<BoardTaskItem> merged = tasks;
    int added = 0;
    for (const auto& item : extracted) {
        if (!titles.contains(item.title)) {
            merged.push_back(item);
            ++added;
        }
    }
    return {std::move(merged), added};
}

void TaskBoardPanelHost::extractFromLatestReply() {
    if (!session_) {
        return;
    }
    const auto& messages = session_->conversation()->messages();
    const ChatMessage* reply = nullptr;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role == ChatRole::assistant && !text::trimmedWhitespaceAndNewlines(it->text).isEmpty()) {
            reply = &*it;
            break;
        }
    }
    if (!reply) {
        setBannerNotice(kNoReply);
        return;
    }
    std::vector<QString> names;
    for (const QString& name : memberBotNames()) {
        names.push_back(name);
    }
    const auto extracted = TaskBoardStore::extractTasks(reply->text, names);
    if (extracted.empty()) {
        setBannerNotice(kNoListItem);
        return;
    }
    auto [merged, added] = mergeExtracted(tasks_, extracted);
    const QString scope = scopeID();
    showTasks(merged);
    queue([scope, merged](TaskBoardStore& store) {
        store.replaceTasks(scope, merged);
        return QString();
    });
    setBannerNotice(added == 0 ? kAllPresent
                               : QStringLiteral("已从最新回复拆解导入 ") + QString::number(added) +
                                     QStringLiteral(" 项子任务。"));
}

std::vector<QString> TaskBoardPanelHost::boardFolders(const std::vector<FileNode>& roots,
                                                      const std::map<QString, QString>& urls) {
    std::vector<QString> out;
    for (const FileNode& root : roots) {
        if (const auto url = urls.find(root.id); url != urls.end() && !url->second.isEmpty()) {
            out.push_back(url->second);
        } else if (root.id.startsWith(QLatin1String("dir:"))) {
            out.push_back(root.id.mid(4));
        }
    }
    return out;
}

void TaskBoardPanelHost::importWorkspaceBoard() {
    if (!session_) {
        return;
    }
    std::vector<QString> folders =
        boardFolders(session_->workspaces()->workspaces(), session_->workspaces()->workspaceURLs());
    // The conversation's own workspace is looked at first, then the others
    // in the order of the tree.
    const QString own = session_->currentWorkspaceRoot();
    std::erase(folders, own);
    folders.insert(folders.begin(), own);
    const QString scope = scopeID();
    QPointer<TaskBoardPanelHost> self(this);
    queue(
        [folders, scope](TaskBoardStore& store) {
            using Found = TaskBoardStore::WorkspaceBoardFile::Found;
            for (const QString& folder : folders) {
                const auto file = TaskBoardStore::readWorkspaceBoardFile(folder);
                if (file.found == Found::missing) {
                    continue;
                }
                // A board that is there but cannot be read ends the search:
                // a later workspace's board is not this one's.
                if (file.found == Found::unreadable) {
                    return kBoardNotFound;
                }
                const auto items = TaskBoardStore::parseWorkspaceBoardMarkdown(file.text);
                if (items.empty()) {
                    return kNoBoardRow;
                }
                store.replaceTasks(scope, items);
                // The notice names the file that was read.
                return QStringLiteral("已从工作区 ") + QFileInfo(folder).fileName() +
                       QStringLiteral(" 的 spec/tasks/BOARD.md 同步 ") + QString::number(items.size()) +
                       QStringLiteral(" 项任务。");
            }
            return kBoardNotFound;
        },
        [self](const QString& notice) {
            if (self) {
                self->setBannerNotice(notice);
            }
        });
}

} // namespace mirel::app
