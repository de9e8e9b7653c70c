#pragma once

// The memory store of a running engine, opened once in two parts. The part
// that can fail on what it finds (the folder's lock, files that are not
// what they should be, an interrupted write, documents behind their
// journal) runs before the engine answers anyone (prepare), so that a
// store that cannot open fails the start with its reason. The rest (keeping
// or refilling the index, the first checkpoint) is work the first answer to
// a client should not wait for, and it never ends the engine (a store
// without its index serves all but searches, see MemoryEngine::finish_open):
// it runs on a thread of its own once asked to (open_soon), or on the
// thread of the first caller that needs the store; every other caller
// meanwhile waits for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

#include "memory/error.h"

namespace mirel_server::memory {

class MemoryEngine;

class DeferredStore : public std::enable_shared_from_this<DeferredStore> {
public:
    // The first part of the open (MemoryEngine::prepare, or a whole open);
    // the store finishes what it gives with MemoryEngine::finish_open.
    using Opener = std::function<std::expected<std::shared_ptr<MemoryEngine>, MemoryError>()>;
    // Told once, on the opening thread, when the store cannot be opened.
    using OnFailure = std::function<void(const MemoryError&)>;

    static std::shared_ptr<DeferredStore> make(Opener open, OnFailure on_failure);

    // Runs the first part on this thread unless it has run; true when it
    // left a store to finish.
    bool prepare();
    // Begins the rest of the open (the first part too, when it has not
    // begun) on a thread of its own unless it has begun; returns at once.
    // Without a thread to be had, the store opens at first use.
    void open_soon();
    // True once the rest of the open has been asked for (or has ended).
    bool begun() const { return begun_.load(std::memory_order_acquire); }
    // Waits at most `limit` for the open to end (opened or failed); true
    // once it has.
    bool wait_settled(std::chrono::milliseconds limit);
    // The store, opening what is left of it on this thread if nobody has
    // begun that, else waiting for the open under way; null when it could
    // not be opened.
    std::shared_ptr<MemoryEngine> get();
    // For a clean stop: has an opened store write every document its
    // journal is ahead of. Never waits for an open under way (no write can
    // have been made before it ends): nothing then, as when the store was
    // never opened.
    void flush();

private:
    enum class Phase { Idle, Preparing, Prepared, Finishing, Settled };

    DeferredStore(Opener open, OnFailure on_failure)
        : open_(std::move(open)), on_failure_(std::move(on_failure)) {}
    // Runs the step the phase calls for on this thread, until the open is
    // settled or another thread has the step; `through` says whether to go
    // on to the rest after the first part.
    void advance(bool through);
    void run_prepare();
    void run_finish();
    void start_thread();

    Opener open_;
    OnFailure on_failure_;
    std::atomic<bool> begun_{false};
    std::atomic<bool> settled_{false}; // store_ is final from here on
    std::mutex mu_;
    std::condition_variable cv_;
    Phase phase_ = Phase::Idle;
    std::shared_ptr<MemoryEngine> prepared_; // between the two parts
    std::shared_ptr<MemoryEngine> store_;
};

} // namespace mirel_server::memory
