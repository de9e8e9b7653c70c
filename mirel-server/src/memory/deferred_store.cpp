#include "memory/deferred_store.h"

#include <optional>
#include <system_error>
#include <thread>

#include "memory/store/store.h"

namespace mirel_server::memory {

std::shared_ptr<DeferredStore> DeferredStore::make(Opener open, OnFailure on_failure) {
    return std::shared_ptr<DeferredStore>(new DeferredStore(std::move(open), std::move(on_failure)));
}

bool DeferredStore::claim() {
    bool expected = false;
    return begun_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void DeferredStore::open_soon() {
    if (begun() || !claim())
        return;
    try {
        std::thread([self = shared_from_this()] { self->run_open(); }).detach();
    } catch (const std::system_error&) {
        // No thread: the open runs on this one instead.
        run_open();
    }
}

void DeferredStore::run_open() {
    std::shared_ptr<MemoryEngine> store;
    std::optional<MemoryError> failure;
    if (auto opened = open_())
        store = std::move(*opened);
    else
        failure = std::move(opened.error());
    {
        std::lock_guard lock(mu_);
        store_ = std::move(store);
        settled_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
    if (failure && on_failure_)
        on_failure_(*failure);
}

std::shared_ptr<MemoryEngine> DeferredStore::get() {
    if (!settled_.load(std::memory_order_acquire)) {
        if (claim()) {
            run_open();
        } else {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return settled_.load(std::memory_order_acquire); });
        }
    }
    // Final once settled: read without the lock.
    return store_;
}

void DeferredStore::flush() {
    if (!begun())
        return;
    if (auto store = get())
        (void)store->flush(); // a document not written now is redone at the next open
}

} // namespace mirel_server::memory
