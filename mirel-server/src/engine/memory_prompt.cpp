// The turn engine's side of memory: the attached store and the per-session
// state that prompt composition keeps.

#include "engine/turn_engine.h"
#include "memory/deferred_store.h"
#include "memory/inject.h"
#include "memory/store/store.h"

namespace mirel_server::engine {

void TurnEngine::with_memory(std::shared_ptr<memory::MemoryEngine> memory) {
    std::shared_ptr<memory::MemoryEngine> previous;
    {
        std::lock_guard<std::mutex> held(memory_mu_);
        previous = std::exchange(memory_, std::move(memory));
    }
    // `previous` is released here, outside the lock.
}

void TurnEngine::with_deferred_memory(std::shared_ptr<memory::DeferredStore> memory) {
    std::lock_guard<std::mutex> held(memory_mu_);
    deferred_memory_ = std::move(memory);
}

std::shared_ptr<memory::MemoryEngine> TurnEngine::memory() const {
    std::shared_ptr<memory::DeferredStore> deferred;
    {
        std::lock_guard<std::mutex> held(memory_mu_);
        if (memory_ || !deferred_memory_)
            return memory_;
        deferred = deferred_memory_;
    }
    // Waited for outside the lock: the open may take a while.
    return deferred->get();
}

std::string TurnEngine::compose_prompt(const SendParams& params) {
    auto store = memory();
    if (!store) {
        return params.text;
    }
    std::lock_guard<std::mutex> held(segments_mu_);
    if (segments_.size() >= kFinishedTurnsInAll && !segments_.contains(params.session_id)) {
        // A new session pushes out the one used least recently.
        auto oldest = segments_.begin();
        for (auto it = segments_.begin(); it != segments_.end(); ++it) {
            if (it->second.last_use < oldest->second.last_use)
                oldest = it;
        }
        segments_.erase(oldest);
    }
    auto& segment = segments_[params.session_id];
    segment.last_use = ++segment_uses_;
    return memory::inject::compose_turn_prompt(*store, params.text, params.bot_id, params.group_id,
                                               segment.state, *log_sink_);
}

} // namespace mirel_server::engine
