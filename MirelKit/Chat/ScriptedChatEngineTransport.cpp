#include "Chat/ScriptedChatEngineTransport.h"

#include <cerrno>
#include <thread>
#include <time.h>

#include "Protocol/MirelErrorCode.h"

namespace mirel {

namespace {

// A pause on CLOCK_BOOTTIME: unlike the steady clock it keeps counting while
// the machine is suspended, so a pause never outlasts its wall-clock length.
void bootTimeSleep(std::chrono::nanoseconds d) {
    timespec deadline{};
    clock_gettime(CLOCK_BOOTTIME, &deadline);
    const auto total = std::chrono::nanoseconds(deadline.tv_nsec) + d;
    deadline.tv_sec += static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
    deadline.tv_nsec = static_cast<long>((total % std::chrono::seconds(1)).count());
    while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace

ScriptedChatEngineTransport::ScriptedChatEngineTransport(bool isOnline, std::vector<QString> chunks,
                                                         ChatTurnEvent terminal,
                                                         std::chrono::nanoseconds chunkDelay,
                                                         std::shared_ptr<SyncClock> clock)
    : script_{isOnline, std::move(chunks), std::move(terminal), chunkDelay},
      abortFlag_(std::make_shared<MutexFlag>()), clock_(std::move(clock)) {}

ScriptedChatEngineTransport::ScriptedChatEngineTransport(const ScriptedChatEngineTransport& other)
    : script_(other.script()), abortFlag_(other.abortFlag_), clock_(other.clock_) {}

ScriptedChatEngineTransport&
ScriptedChatEngineTransport::operator=(const ScriptedChatEngineTransport& other) {
    if (this != &other) {
        Script s = other.script();
        std::lock_guard guard(lock_);
        script_ = std::move(s);
        abortFlag_ = other.abortFlag_;
        clock_ = other.clock_;
    }
    return *this;
}

ScriptedChatEngineTransport::Script ScriptedChatEngineTransport::script() const {
    std::lock_guard guard(lock_);
    return script_;
}

void ScriptedChatEngineTransport::setOnline(bool online) {
    std::lock_guard guard(lock_);
    script_.online = online;
}
void ScriptedChatEngineTransport::setChunks(std::vector<QString> chunks) {
    std::lock_guard guard(lock_);
    script_.chunks = std::move(chunks);
}
void ScriptedChatEngineTransport::setTerminal(ChatTurnEvent terminal) {
    std::lock_guard guard(lock_);
    script_.terminal = std::move(terminal);
}
void ScriptedChatEngineTransport::setChunkDelay(std::chrono::nanoseconds delay) {
    std::lock_guard guard(lock_);
    script_.chunkDelay = delay;
}
std::vector<QString> ScriptedChatEngineTransport::chunks() const {
    return script().chunks;
}
ChatTurnEvent ScriptedChatEngineTransport::terminal() const {
    return script().terminal;
}
std::chrono::nanoseconds ScriptedChatEngineTransport::chunkDelay() const {
    return script().chunkDelay;
}
bool ScriptedChatEngineTransport::isOnline() const {
    return script().online;
}

void ScriptedChatEngineTransport::abort(const QString&) {
    abortFlag_->set(true);
}

ChatTurnHandle ScriptedChatEngineTransport::sendTurn(const QString&) {
    Script s = script();
    if (!s.online) {
        throw MirelError(MirelErrorCode::networkOffline);
    }
    abortFlag_->set(false);
    auto events = std::make_shared<ChatTurnEventStream>();
    // The feeder owns shared references only, so it may outlive this
    // transport and its consumer.
    std::thread([s = std::move(s), flag = abortFlag_, clock = clock_, events] {
        auto stop = [&] {
            events->send(ChatTurnEvent::stopped());
            events->close();
        };
        for (const QString& chunk : s.chunks) {
            if (flag->get()) {
                return stop();
            }
            if (s.chunkDelay > std::chrono::nanoseconds::zero()) {
                try {
                    if (clock) {
                        clock->sleepFor(s.chunkDelay);
                    } else {
                        bootTimeSleep(s.chunkDelay);
                    }
                } catch (const CancelledError&) {
                    // A cancelled pause counts as elapsed.
                }
            }
            if (flag->get()) {
                return stop();
            }
            events->send(ChatTurnEvent::delta(chunk));
        }
        events->send(flag->get() ? ChatTurnEvent::stopped() : s.terminal);
        events->close();
    }).detach();
    return ChatTurnHandle(QString::fromLatin1(kTurnId), std::move(events));
}

} // namespace mirel
