#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include "Seams/AtomicFile.h"
#include "Seams/FileAside.h"
#include "Seams/FolderLock.h"
#include "Seams/LogEvent.h"

namespace mirel {

// In-memory state backed by one owner-only file that is rewritten whole on
// every change, shared safely with other holders of the same file (another
// panel's store, another process):
//  - before every read and change the file is looked at (one stat); when it
//    was replaced since this holder last saw it, the state is read again;
//  - a change takes a lock on the file's folder, re-reads, applies the
//    change to the fresh state, writes and notes what it wrote, so two
//    holders never undo each other's changes.
// A change whose write fails stays in memory (and is what reads return)
// until a later change writes it; meanwhile the file is not re-read, so the
// unwritten change is not lost to it. A holder that would rather not keep
// it calls discardUnwritten().
//
// A file that could not be read whole (not decodable at all, some entries
// left out, too large, not a regular file) is never simply written over: the
// state keeps what could be read, and the first write that replaces that
// very file sets it aside beside itself first (setFileAside) with a WARN
// "state.set_aside". A write whose setting aside fails does not happen.
//
// The file is written 0600 in a folder created 0700.
template <typename State> class SharedFileState {
public:
    // What the decoder made of the file's bytes: the state (nullopt when
    // nothing in them is usable) and how many of its entries it had to
    // leave out. A decoder that knows no entries returns the optional.
    struct Decoded {
        std::optional<State> state;
        int unreadableEntries = 0;

        Decoded(std::optional<State> s = std::nullopt, int unreadable = 0)
            : state(std::move(s)), unreadableEntries(unreadable) {}
    };
    using Decode = std::function<Decoded(const QByteArray&)>;
    using Encode = std::function<QByteArray(const State&)>;

    // Loads the file once; a missing or undecodable file gives `fallback`.
    // The set-aside warning goes to `logger` under `module`.
    SharedFileState(QString path, State fallback, Decode decode, Encode encode, qint64 maxBytes,
                    std::shared_ptr<LogSink> logger = nullptr, QString module = QStringLiteral("state.store"))
        : path_(std::move(path)), decode_(std::move(decode)), encode_(std::move(encode)), maxBytes_(maxBytes),
          logger_(std::move(logger)), module_(std::move(module)), state_(std::move(fallback)) {
        std::lock_guard guard(lock_);
        refreshLocked();
    }

    const QString& path() const { return path_; }

    // Runs `f` on the current state under the lock and returns its result.
    template <typename F> auto read(F f) const {
        std::lock_guard guard(lock_);
        refreshLocked();
        return f(static_cast<const State&>(state_));
    }

    // `apply(State&)` changes the state and returns true when the file must
    // be written; false leaves everything as it was. It may run twice (once
    // to see whether there is anything to do, once on the freshly read
    // state), so it must not have other effects. Throws the error of the
    // folder creation, the lock, the encoding or the write; the change is
    // in memory all the same.
    template <typename F> void update(F apply) {
        std::optional<State> before;
        {
            std::lock_guard guard(lock_);
            refreshLocked();
            State probe = state_;
            if (!apply(probe)) {
                return;
            }
        }
        const QString folder = QFileInfo(path_).absolutePath();
        std::exception_ptr folderError;
        std::optional<FolderLock> folderLock;
        try {
            ensureDirectory(folder, 0700);
            folderLock.emplace(folder);
        } catch (...) {
            folderError = std::current_exception();
        }
        State snapshot;
        {
            std::lock_guard guard(lock_);
            refreshLocked();
            before = state_;
            if (!apply(state_)) {
                return;
            }
            snapshot = state_;
            if (folderError) {
                markUnwrittenLocked(std::move(before));
            }
        }
        if (folderError) {
            std::rethrow_exception(folderError);
        }
        try {
            // Under the folder lock: a temporary file of ours seen now was
            // left by a writer that died.
            removeStaleTemporaries(path_);
            std::optional<UnreadableFileNote> note;
            {
                std::lock_guard guard(lock_);
                note = unreadable_;
            }
            setAsideIfStillThere(path_, note, logger_.get(), module_);
            writeFileAtomically(path_, encode_(snapshot), 0600);
        } catch (...) {
            std::lock_guard guard(lock_);
            markUnwrittenLocked(std::move(before));
            throw;
        }
        // Still under the folder lock: no other writer can have replaced it.
        const auto written = FileStamp::of(path_);
        std::lock_guard guard(lock_);
        seen_ = written;
        dirty_ = false;
        lastStored_.reset();
        unreadable_.reset();
    }

    // Drops the changes whose write failed: the state is again the one last
    // read from or written to the file, and the file is looked at again (a
    // file replaced meanwhile is read; one that cannot be reached keeps that
    // state). True when there was anything to drop.
    bool discardUnwritten() {
        std::lock_guard guard(lock_);
        if (!dirty_) {
            return false;
        }
        state_ = std::move(*lastStored_);
        lastStored_.reset();
        dirty_ = false;
        refreshLocked();
        return true;
    }

private:
    // `before` is the state the failed change was applied to; the first
    // failure since the last write keeps it, as the file's state.
    void markUnwrittenLocked(std::optional<State> before) {
        if (!dirty_) {
            lastStored_ = std::move(before);
        }
        dirty_ = true;
    }

    void refreshLocked() const {
        if (dirty_) {
            return;
        }
        const auto now = FileStamp::of(path_);
        if (!now || now == seen_) {
            return; // unchanged, or gone: keep what we hold
        }
        seen_ = now;
        unreadable_.reset();
        std::optional<QByteArray> bytes;
        try {
            bytes = readFileCapped(path_, maxBytes_);
        } catch (const std::exception&) {
            // Too large, not a regular file or not ours to read: kept as it
            // is until a write needs its place.
            unreadable_ = UnreadableFileNote{now, QStringLiteral("unreadable")};
            return;
        }
        if (!bytes) {
            return;
        }
        Decoded decoded = decode_(*bytes);
        if (!decoded.state) {
            unreadable_ = UnreadableFileNote{now, QStringLiteral("undecodable")};
            return;
        }
        state_ = std::move(*decoded.state);
        if (decoded.unreadableEntries > 0) {
            unreadable_ = UnreadableFileNote{now, QStringLiteral("unreadable_entries:") +
                                                      QString::number(decoded.unreadableEntries)};
        }
    }

    QString path_;
    Decode decode_;
    Encode encode_;
    qint64 maxBytes_;
    std::shared_ptr<LogSink> logger_;
    QString module_;
    mutable std::mutex lock_;
    mutable State state_;
    mutable std::optional<FileStamp> seen_;
    // The file last seen, when it could not be read whole.
    mutable std::optional<UnreadableFileNote> unreadable_;
    bool dirty_ = false;
    // While dirty_: the state as the file last held it.
    std::optional<State> lastStored_;
};

} // namespace mirel
