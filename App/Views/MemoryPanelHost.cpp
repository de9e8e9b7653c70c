#include "Views/MemoryPanelHost.h"

#include <algorithm>

#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>

#include "Engine/EngineClient.h"
#include "Engine/EngineMemoryMethods.h"
#include "Logging/ComponentLogger.h"
#include "Seams/TextRules.h"
#include "Session/AppSession.h"

namespace mirel::app {

namespace {

const QString kLoadFailed = QStringLiteral("记忆服务暂不可用");
const QString kSearchFailed = QStringLiteral("搜索失败，请稍后重试");
const QString kUndoFailed = QStringLiteral("撤销失败，请稍后重试");
const QString kWriteFailed = QStringLiteral("写入失败，请稍后重试");

} // namespace

MemoryPanelHost::MemoryPanelHost(QObject* parent) : QObject(parent) {
    // One call at a time, in the order asked: a write's reload sees the write.
    worker_.setMaxThreadCount(1);
}

MemoryPanelHost::~MemoryPanelHost() {
    worker_.waitForDone();
}

void MemoryPanelHost::setSession(AppSession* session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    followSession();
    Q_EMIT sessionChanged();
    Q_EMIT isLocalChanged();
    Q_EMIT botNameChanged();
}

void MemoryPanelHost::followSession() {
    for (const auto& c : followed_) {
        disconnect(c);
    }
    followed_.clear();
    if (!session_) {
        return;
    }
    wasLocal_ = isLocal();
    auto whereChanged = [this] {
        Q_EMIT botNameChanged();
        const bool local = isLocal();
        if (local != wasLocal_) {
            wasLocal_ = local;
            Q_EMIT isLocalChanged();
        }
        reload();
    };
    followed_.push_back(connect(session_->roster(), &RosterArea::currentBotChanged, this, whereChanged));
    followed_.push_back(connect(session_->engine(), &EngineArea::activeEngineChanged, this, whereChanged));
    followed_.push_back(
        connect(session_->inspector(), &InspectorArea::memoryUpdated, this, &MemoryPanelHost::memoryUpdated));
}

void MemoryPanelHost::memoryUpdated(const QString& scope, const QString& targetId) {
    const auto mine = engineScope();
    if (!mine || busy()) {
        return; // a change of our own reloads when it ends
    }
    const auto key = engineMemoryScope(*mine);
    // A notice that names no scope (an undo's may not) could be ours.
    if (scope.isEmpty() || (key && key->word == scope && (targetId.isEmpty() || key->targetId == targetId))) {
        reload();
    }
}

void MemoryPanelHost::setScope(const QString& scope) {
    if (scope_ == scope || (scope != QLatin1String("bot") && scope != QLatin1String("team"))) {
        return;
    }
    scope_ = scope;
    Q_EMIT scopeChanged();
    reload();
}

bool MemoryPanelHost::isLocal() const {
    return !engineScope().has_value();
}

QString MemoryPanelHost::botName() const {
    if (session_ && session_->roster()->currentBot()) {
        return session_->roster()->currentBot()->name;
    }
    return QStringLiteral("Mirel");
}

std::optional<QString> MemoryPanelHost::engineScope() const {
    if (!session_ || !session_->services().engineClient().hasEngine()) {
        return std::nullopt;
    }
    if (scope_ == QLatin1String("team")) {
        return teamMemoryScope();
    }
    const auto& bot = session_->roster()->currentBot();
    if (!bot || bot->id.isEmpty()) {
        return std::nullopt;
    }
    return bot->isGroup ? groupMemoryScope(bot->id) : botMemoryScope(bot->id);
}

void MemoryPanelHost::setPhase(const QString& phase, const QString& message) {
    if (phase_ == phase && message_ == message) {
        return;
    }
    phase_ = phase;
    message_ = message;
    Q_EMIT phaseChanged();
}

void MemoryPanelHost::begin() {
    if (inFlight_++ == 0) {
        Q_EMIT busyChanged();
    }
}

void MemoryPanelHost::end() {
    if (--inFlight_ == 0) {
        Q_EMIT busyChanged();
    }
}

void MemoryPanelHost::run(Job job, std::function<Outcome()> local, std::function<void(Outcome)> done) {
    begin();
    if (!session_ || isLocal()) {
        done(local());
        end();
        return;
    }
    MemoryRpcClient client(session_->services().engineClient().memoryInvoke(), session_->services().logger());
    QPointer<MemoryPanelHost> self(this);
    QtConcurrent::run(&worker_, [job = std::move(job), client = std::move(client)] {
        try {
            return job(client);
        } catch (...) {
            return Outcome{{}, false, memoryFailureText(std::current_exception())};
        }
    }).then(this, [self, done = std::move(done)](Outcome outcome) {
        if (self) {
            done(std::move(outcome));
            self->end();
        }
    });
}

void MemoryPanelHost::showList(Outcome outcome, const QString& failureText) {
    if (!outcome.ok) {
        if (failureText == kLoadFailed) {
            items_.setRows({});
        }
        showFailure(failureText, outcome.failure);
        return;
    }
    const bool empty = outcome.items.empty();
    items_.setRows(std::move(outcome.items));
    setPhase(empty ? QStringLiteral("empty") : QStringLiteral("ready"));
}

void MemoryPanelHost::showFailure(const QString& fixed, const QString& detail) {
    // The user reads the fixed message; what the engine or the connection
    // said goes to the log.
    if (session_) {
        ComponentLogger(session_->services().logger(), QStringLiteral("ui.memory"))
            .warn(QStringLiteral("panel.failed"),
                  {{QStringLiteral("message"), fixed}, {QStringLiteral("detail"), detail}});
    }
    setPhase(QStringLiteral("offline"), fixed);
}

std::vector<MemoryItemSummary> MemoryPanelHost::localItems(const QString& scope) const {
    std::vector<MemoryItemSummary> out;
    if (!session_) {
        return out;
    }
    for (const MemoryDemoEntry& e : session_->inspector()->memoryEntries()) {
        out.push_back({e.id, scope, e.source, 1, e.source, e.text});
    }
    return out;
}

void MemoryPanelHost::reload() {
    const uint64_t serial = ++listSerial_;
    setPhase(QStringLiteral("loading"));
    const QString panelScope = scope_;
    const QString scope = engineScope().value_or(panelScope);
    run([scope](const MemoryRpcClient& c) { return Outcome{c.list(scope)}; },
        [this, panelScope] { return Outcome{localItems(panelScope)}; },
        [this, serial](Outcome o) {
            if (serial == listSerial_) {
                showList(std::move(o), kLoadFailed);
            }
        });
}

void MemoryPanelHost::search(const QString& query) {
    const QString q = text::trimmedWhitespaceAndNewlines(query);
    if (q.isEmpty()) {
        reload();
        return;
    }
    const uint64_t serial = ++listSerial_;
    setPhase(QStringLiteral("loading"));
    const QString panelScope = scope_;
    const QString scope = engineScope().value_or(panelScope);
    run([q, scope](const MemoryRpcClient& c) { return Outcome{c.search(q, scope)}; },
        [this, q, panelScope] {
            const QString lower = q.toLower();
            Outcome o;
            for (auto& item : localItems(panelScope)) {
                if (item.title.toLower().contains(lower) || item.body.toLower().contains(lower)) {
                    o.items.push_back(std::move(item));
                }
            }
            return o;
        },
        [this, serial](Outcome o) {
            if (serial == listSerial_) {
                showList(std::move(o), kSearchFailed);
            }
        });
}

bool MemoryPanelHost::remember(const QString& title, const QString& body) {
    const QString t = text::trimmedWhitespaceAndNewlines(title);
    const QString b = text::trimmedWhitespaceAndNewlines(body);
    if (t.isEmpty() || b.isEmpty()) {
        return false;
    }
    const QString id = QStringLiteral("mem_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    write({scope_, id, t, b, std::nullopt});
    return true;
}

void MemoryPanelHost::write(const MemoryWriteRequest& asked) {
    MemoryWriteRequest request = asked;
    request.scope = engineScope().value_or(asked.scope);
    run(
        [request](const MemoryRpcClient& c) {
            c.write(request);
            return Outcome{};
        },
        [this, request] {
            // The local list: a new entry goes first.
            std::vector<MemoryDemoEntry> entries = session_->inspector()->memoryEntries();
            entries.insert(entries.begin(),
                           MemoryDemoEntry{request.id, request.body, request.title, QStringLiteral("刚刚")});
            session_->inspector()->setMemoryEntries(std::move(entries));
            return Outcome{};
        },
        [this](Outcome o) {
            if (!o.ok) {
                showFailure(kWriteFailed, o.failure);
                Q_EMIT changeFinished(false);
                return;
            }
            Q_EMIT changeFinished(true);
            reload();
        });
}

void MemoryPanelHost::undoLast() {
    const QString scope = engineScope().value_or(scope_);
    run(
        [scope](const MemoryRpcClient& c) {
            c.undo(scope);
            return Outcome{};
        },
        [this] {
            std::vector<MemoryDemoEntry> entries = session_->inspector()->memoryEntries();
            if (!entries.empty()) {
                entries.erase(entries.begin());
                session_->inspector()->setMemoryEntries(std::move(entries));
            }
            return Outcome{};
        },
        [this](Outcome o) {
            if (!o.ok) {
                showFailure(kUndoFailed, o.failure);
                Q_EMIT changeFinished(false);
                return;
            }
            Q_EMIT changeFinished(true);
            reload();
        });
}

} // namespace mirel::app
