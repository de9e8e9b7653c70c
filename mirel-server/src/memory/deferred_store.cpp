#include "memory/deferred_store.h"

#include <system_error>
#include <thread>

#include "memory/store/store.h"

namespace mirel_server::memory {

std::shared_ptr<DeferredStore> DeferredStore::make(Opener open, OnFailure on_failure) {
    return std::shared_ptr<DeferredStore>(new DeferredStore(std::move(open), std::move(on_failure)));
}

void DeferredStore::run_prepare() {
    auto opened = open_();
    // Told before anyone waiting sees the open end, so that a waiter knows
    // what became of it the moment it wakes.
    if (!opened && on_failure_)
        on_failure_(opened.error());
    {
        std::lock_guard lock(mu_);
        if (opened) {
            prepared_ = std::move(*opened);
            phase_ = Phase::Prepared;
        } else {
            phase_ = Phase::Settled;
            settled_.store(true, std::memory_order_release);
        }
    }
    cv_.notify_all();
}

void DeferredStore::run_finish() {
    std::shared_ptr<MemoryEngine> store;
    {
        std::lock_guard lock(mu_);
        store = std::move(prepared_);
    }
    if (auto finished = store->finish_open(); !finished) {
        if (on_failure_)
            on_failure_(finished.error());
        store.reset();
    }
    {
        std::lock_guard lock(mu_);
        store_ = std::move(store);
        phase_ = Phase::Settled;
        settled_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
}

void DeferredStore::advance(bool through) {
    std::unique_lock lock(mu_);
    while (true) {
        if (phase_ == Phase::Idle) {
            phase_ = Phase::Preparing;
            lock.unlock();
            run_prepare();
            lock.lock();
        } else if (phase_ == Phase::Prepared && (through || begun())) {
            phase_ = Phase::Finishing;
            lock.unlock();
            run_finish();
            lock.lock();
        } else {
            return;
        }
    }
}

void DeferredStore::start_thread() {
    try {
        std::thread([self = shared_from_this()] { self->advance(true); }).detach();
    } catch (const std::system_error&) {
        // No thread: the rest waits for first use.
    }
}

bool DeferredStore::prepare() {
    advance(false);
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return phase_ != Phase::Idle && phase_ != Phase::Preparing; });
    return phase_ != Phase::Settled || store_ != nullptr;
}

void DeferredStore::open_soon() {
    if (begun_.exchange(true, std::memory_order_acq_rel))
        return;
    {
        std::lock_guard lock(mu_);
        // A first part under way goes on to the rest by itself.
        if (phase_ != Phase::Idle && phase_ != Phase::Prepared)
            return;
    }
    start_thread();
}

bool DeferredStore::wait_settled(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return phase_ == Phase::Settled; });
}

std::shared_ptr<MemoryEngine> DeferredStore::get() {
    if (!settled_.load(std::memory_order_acquire)) {
        begun_.store(true, std::memory_order_release);
        advance(true);
        std::unique_lock lock(mu_);
        // Another thread has the step under way; a first part it ran alone
        // leaves the rest to whoever comes next.
        while (phase_ != Phase::Settled) {
            if (phase_ == Phase::Prepared) {
                lock.unlock();
                advance(true);
                lock.lock();
                continue;
            }
            cv_.wait(lock);
        }
    }
    // Final once settled: read without the lock.
    return store_;
}

void DeferredStore::flush() {
    if (!settled_.load(std::memory_order_acquire))
        return;
    if (store_)
        (void)store_->flush(); // a document not written now is redone at the next open
}

} // namespace mirel_server::memory
