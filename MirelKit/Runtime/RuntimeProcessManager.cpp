#include "Runtime/RuntimeProcessManager.h"

#include <QDateTime>

#include "Logging/LogRedactor.h"
#include "Protocol/MirelErrorCode.h"

namespace mirel {

RuntimeProcessManager::RuntimeProcessManager(std::shared_ptr<ProcessRunner> runner,
                                             std::shared_ptr<SyncClock> clock,
                                             std::shared_ptr<LogSink> logger,
                                             HandshakeProvider handshakeProvider,
                                             ShutdownHandler shutdownHandler, int maxStartAttempts)
    : runner_(std::move(runner)), clock_(std::move(clock)), logger_(std::move(logger)),
      handshakeProvider_(std::move(handshakeProvider)), shutdownHandler_(std::move(shutdownHandler)),
      maxStartAttempts_(maxStartAttempts < 1 ? 1 : maxStartAttempts) {}

void RuntimeProcessManager::emit(const QString& level, const QString& event, const LogFields& fields) const {
    if (!logger_) {
        return;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
    const QString ts =
        QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    logger_->emit(
        LogEvent{ts, level, QStringLiteral("runtime.manager"), event, LogRedactor::sanitize(fields)});
}

void RuntimeProcessManager::setState(RuntimeManagerState s) {
    std::lock_guard g(stateLock_);
    currentState_ = s;
}

RuntimeManagerState RuntimeProcessManager::state() const {
    std::lock_guard g(stateLock_);
    return currentState_;
}

std::set<EngineCapability> RuntimeProcessManager::capabilities() const {
    std::lock_guard g(stateLock_);
    return activeCapabilities_;
}

std::optional<pid_t> RuntimeProcessManager::currentPid() const {
    std::lock_guard g(stateLock_);
    return currentPid_;
}

void RuntimeProcessManager::start(EngineKind kind) {
    const QString program =
        kind == EngineKind::mirelServer ? QStringLiteral("mirel-server") : QStringLiteral("node");
    for (int attempt = 1; attempt <= maxStartAttempts_; ++attempt) {
        setState(RuntimeManagerState::of(RuntimeManagerState::Kind::starting));
        try {
            const pid_t pid = runner_->launch(program, {}, {{QStringLiteral("MIREL_ENGINE"), rawValue(kind)}},
                                              QStringLiteral("/tmp/mirel-runtime.log"));
            {
                std::lock_guard g(stateLock_);
                currentPid_ = pid;
                currentState_ = RuntimeManagerState::of(RuntimeManagerState::Kind::handshaking);
            }
            const InitializeResult r = handshakeProvider_(kind);
            {
                std::lock_guard g(stateLock_);
                activeEngine_ = r.engineKind;
                activeCapabilities_ = r.capabilities;
                currentState_ = RuntimeManagerState::running(r.engineKind);
            }
            emit(QStringLiteral("INFO"), QStringLiteral("engine.ready"),
                 {{QStringLiteral("engineKind"), rawValue(r.engineKind)},
                  {QStringLiteral("capCount"), QString::number(r.capabilities.size())}});
            return;
        } catch (...) {
            emit(QStringLiteral("WARN"), QStringLiteral("start.retry"),
                 {{QStringLiteral("engineKind"), rawValue(kind)},
                  {QStringLiteral("attempt"), QString::number(attempt)}});
            if (attempt < maxStartAttempts_) {
                try {
                    clock_->sleepFor(std::chrono::milliseconds(500) * attempt);
                } catch (...) {
                }
            }
        }
    }
    setState(RuntimeManagerState::of(RuntimeManagerState::Kind::crashed));
    emit(QStringLiteral("ERROR"), QStringLiteral("engine.crashed"),
         {{QStringLiteral("engineKind"), rawValue(kind)}});
    throw MirelError(MirelErrorCode::runtimeCrashed);
}

void RuntimeProcessManager::stop() {
    const auto pid = currentPid();
    if (!pid) {
        setState(RuntimeManagerState::of(RuntimeManagerState::Kind::stopped));
        return;
    }
    setState(RuntimeManagerState::of(RuntimeManagerState::Kind::stopping));
    try {
        if (shutdownHandler_) {
            shutdownHandler_(*pid);
        }
    } catch (...) {
    }
    if (runner_->isRunning(*pid)) {
        try {
            clock_->sleepFor(std::chrono::seconds(2));
        } catch (...) {
        }
        runner_->signal(*pid, 15);
    }
    std::lock_guard g(stateLock_);
    currentPid_.reset();
    activeEngine_.reset();
    activeCapabilities_.clear();
    currentState_ = RuntimeManagerState::of(RuntimeManagerState::Kind::stopped);
}

void RuntimeProcessManager::switchEngine(EngineKind to) {
    std::optional<EngineKind> previous;
    {
        std::lock_guard g(stateLock_);
        previous = activeEngine_;
    }
    const EngineKind from = previous.value_or(EngineKind::qexBase);
    setState(RuntimeManagerState::switching(from, to));
    stop();
    start(to);
    emit(QStringLiteral("INFO"), QStringLiteral("engine.switched"),
         {{QStringLiteral("fromEngine"), rawValue(from)},
          {QStringLiteral("toEngine"), rawValue(to)},
          {QStringLiteral("capCount"), QString::number(capabilities().size())}});
}

} // namespace mirel
