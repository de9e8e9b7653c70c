// The turn engine's side of memory: the attached store and the per-session
// state that prompt composition keeps.

#include <algorithm>
#include <set>
#include <vector>

#include "engine/turn_engine.h"
#include "memory/deferred_store.h"
#include "memory/inject.h"
#include "memory/store/store.h"

namespace mirel_server::engine {

namespace {

// About what one session's state holds: its texts and the nodes of its
// sets and map.
size_t state_bytes(const std::string& session_id, const memory::inject::SegmentMemoryState& s) {
    constexpr size_t kNode = 64; // a set or map node beside its text
    size_t n = 128 + session_id.size() + s.resident.capacity();
    for (const auto& id : s.resident_ids)
        n += kNode + id.size();
    for (const auto& id : s.recalled_ids)
        n += kNode + id.size();
    for (const auto& [key, rev] : s.seen_revs)
        n += kNode + key.first.size() + key.second.size() + sizeof rev;
    return n;
}

} // namespace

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
    auto& segment = segments_[params.session_id];
    segment.last_use = ++segment_uses_;
    std::string prompt = memory::inject::compose_turn_prompt(*store, params.text, params.bot_id,
                                                             params.group_id, segment.state, *log_sink_);
    const size_t bytes = state_bytes(params.session_id, segment.state);
    segment_bytes_ = segment_bytes_ - segment.bytes + bytes;
    segment.bytes = bytes;
    if (segment_bytes_ > kSegmentBytesInAll)
        trim_segments(params.session_id);
    return prompt;
}

void TurnEngine::trim_segments(const std::string& keep) {
    // Sessions the engine still knows keep their state, whatever it costs.
    std::set<std::string> live;
    {
        std::lock_guard lk(state_mu_);
        for (const auto& [id, rec] : turns_)
            live.insert(rec.params.session_id);
    }
    std::vector<std::map<std::string, Segment>::iterator> others;
    for (auto it = segments_.begin(); it != segments_.end(); ++it) {
        if (it->first != keep && !live.contains(it->first))
            others.push_back(it);
    }
    std::sort(others.begin(), others.end(),
              [](const auto& a, const auto& b) { return a->second.last_use < b->second.last_use; });
    for (size_t i = 0; i < others.size() && segment_bytes_ > kSegmentBytesInAll; ++i) {
        segment_bytes_ -= others[i]->second.bytes;
        segments_.erase(others[i]);
    }
}

size_t TurnEngine::segment_bytes() const {
    std::lock_guard<std::mutex> held(segments_mu_);
    return segment_bytes_;
}

} // namespace mirel_server::engine
