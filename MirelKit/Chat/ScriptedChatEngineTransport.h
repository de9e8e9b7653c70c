#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "Chat/ChatEngineTransport.h"
#include "Seams/SyncClock.h"

namespace mirel {

// Replays a fixed reply: one delta per chunk, an optional pause before each,
// then the terminal event (or "stopped" once aborted). Every turn has the id
// "scripted-turn" and runs on a thread of its own that ends at the end of the
// chunks or at a set abort flag, not when the consumer stops listening.
//
// Copies share one abort flag, so an abort through any copy stops a turn
// started through another; starting a turn clears an earlier abort.
class ScriptedChatEngineTransport final : public ChatEngineTransport {
public:
    static constexpr const char* kTurnId = "scripted-turn";

    // `clock` paces the pauses; without one they are measured on the boot-time
    // clock, which keeps counting while the computer sleeps.
    ScriptedChatEngineTransport(bool isOnline, std::vector<QString> chunks, ChatTurnEvent terminal,
                                std::chrono::nanoseconds chunkDelay,
                                std::shared_ptr<SyncClock> clock = nullptr);
    ScriptedChatEngineTransport(const ScriptedChatEngineTransport& other);
    ScriptedChatEngineTransport& operator=(const ScriptedChatEngineTransport& other);

    void setOnline(bool online);
    void setChunks(std::vector<QString> chunks);
    void setTerminal(ChatTurnEvent terminal);
    void setChunkDelay(std::chrono::nanoseconds delay);

    std::vector<QString> chunks() const;
    ChatTurnEvent terminal() const;
    std::chrono::nanoseconds chunkDelay() const;

    bool isOnline() const override;
    // Fails with NETWORK_OFFLINE when offline (the abort flag is then kept).
    ChatTurnHandle sendTurn(const QString& text) override;
    // Sets the shared abort flag whatever the id; never fails.
    void abort(const QString& turnId) override;

private:
    struct Script {
        bool online = true;
        std::vector<QString> chunks;
        ChatTurnEvent terminal = ChatTurnEvent::done();
        std::chrono::nanoseconds chunkDelay{0};
    };

    // The abort flag; every read and write happens under its lock.
    class MutexFlag {
    public:
        bool get() {
            std::lock_guard guard(lock_);
            return value_;
        }
        void set(bool v) {
            std::lock_guard guard(lock_);
            value_ = v;
        }

    private:
        std::mutex lock_;
        bool value_ = false;
    };

    Script script() const;

    mutable std::mutex lock_; // guards script_
    Script script_;
    std::shared_ptr<MutexFlag> abortFlag_;
    std::shared_ptr<SyncClock> clock_;
};

} // namespace mirel
