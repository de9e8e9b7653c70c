#pragma once

// The memory store of a running engine, opened once, off the path of the
// engine's start: opening may rebuild the index, which the first answer to
// a client should not wait for. The open runs on a thread of its own once
// asked to (open_soon), or on the thread of the first caller that needs
// the store; every other caller meanwhile waits for that one open.

#include <atomic>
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
    using Opener = std::function<std::expected<std::shared_ptr<MemoryEngine>, MemoryError>()>;
    // Told once, on the opening thread, when the store cannot be opened.
    using OnFailure = std::function<void(const MemoryError&)>;

    static std::shared_ptr<DeferredStore> make(Opener open, OnFailure on_failure);

    // Begins the open on a thread of its own unless it has begun; returns
    // at once. Without a thread to be had, the store opens at first use.
    void open_soon();
    // True once the open has begun (or ended).
    bool begun() const { return begun_.load(std::memory_order_acquire); }
    // The store, opening it on this thread if nobody has begun, else
    // waiting for the open under way; null when it could not be opened.
    std::shared_ptr<MemoryEngine> get();
    // For a clean stop: once an open has begun, waits for it and has the
    // store write every document its journal is ahead of. Nothing when the
    // store was never opened.
    void flush();

private:
    DeferredStore(Opener open, OnFailure on_failure)
        : open_(std::move(open)), on_failure_(std::move(on_failure)) {}
    // Claims the open for this thread; false when another has it.
    bool claim();
    void run_open();

    Opener open_;
    OnFailure on_failure_;
    std::atomic<bool> begun_{false};
    std::atomic<bool> settled_{false}; // store_ is final from here on
    std::mutex mu_;
    std::condition_variable cv_;
    std::shared_ptr<MemoryEngine> store_;
};

} // namespace mirel_server::memory
