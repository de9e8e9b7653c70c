#include "Runtime/EngineSwitchController.h"

#include "Logging/LogRedactor.h"

namespace mirel {

EngineSwitchController::EngineSwitchController(std::shared_ptr<LogSink> logger, Switcher switcher)
    : logger_(std::move(logger)), switcher_(std::move(switcher)) {}

void EngineSwitchController::emit(const QString& level, const QString& event, const LogFields& fields) const {
    if (logger_) {
        // The controller's records carry no time stamp.
        logger_->emit(LogEvent{QString(), level, QStringLiteral("runtime.switch"), event,
                               LogRedactor::sanitize(fields)});
    }
}

EngineBenchmark EngineSwitchController::switchTo(EngineKind kind) {
    std::lock_guard serial(switchLock_);
    std::optional<EngineKind> from = activeEngine();
    emit(QStringLiteral("INFO"), QStringLiteral("engine.switch_requested"),
         {{QStringLiteral("to"), rawValue(kind)},
          {QStringLiteral("from"), from ? rawValue(*from) : QStringLiteral("none")}});
    auto fail = [&](MirelErrorCode code) {
        {
            std::lock_guard g(stateLock_);
            lastErrorCode_ = code;
        }
        emit(QStringLiteral("ERROR"), QStringLiteral("engine.switch_failed"),
             {{QStringLiteral("code"), rawValue(code)}, {QStringLiteral("to"), rawValue(kind)}});
    };
    try {
        EngineBenchmark b = switcher_(kind);
        {
            std::lock_guard g(stateLock_);
            lastBenchmark_ = b;
            activeEngine_ = kind;
            lastErrorCode_.reset();
        }
        emit(QStringLiteral("INFO"), QStringLiteral("engine.switched"),
             {{QStringLiteral("engineKind"), rawValue(b.engineKind)},
              {QStringLiteral("coldStartMs"), QString::number(b.coldStartMs)}});
        return b;
    } catch (const MirelError& e) {
        fail(e.code());
        throw;
    } catch (...) {
        fail(MirelErrorCode::runtimeCrashed);
        throw;
    }
}

std::optional<EngineBenchmark> EngineSwitchController::lastBenchmark() const {
    std::lock_guard g(stateLock_);
    return lastBenchmark_;
}
std::optional<EngineKind> EngineSwitchController::activeEngine() const {
    std::lock_guard g(stateLock_);
    return activeEngine_;
}
std::optional<MirelErrorCode> EngineSwitchController::lastErrorCode() const {
    std::lock_guard g(stateLock_);
    return lastErrorCode_;
}

} // namespace mirel
