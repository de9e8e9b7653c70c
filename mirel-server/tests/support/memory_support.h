#pragma once

// Shared pieces of the memory store tests: a log sink that keeps records, a
// store opened on a temporary root, and a check that the index holds
// exactly the entries of the documents.

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "log/logutil.h"
#include "memory/store/store.h"
#include "memory/store/store_files.h"

namespace mirel_server::memory::test_support {

struct LogRecord {
    std::string level, module, event, extra;
};

class RecordingSink final : public logutil::LogSink {
public:
    void emit(std::string_view level, std::string_view module, std::string_view event,
              std::string_view extra) override {
        std::lock_guard<std::mutex> g(mu_);
        records_.push_back({std::string(level), std::string(module), std::string(event), std::string(extra)});
    }
    std::vector<LogRecord> records() const {
        std::lock_guard<std::mutex> g(mu_);
        return records_;
    }
    // Records of one event, in order.
    std::vector<LogRecord> of(std::string_view event) const {
        std::vector<LogRecord> out;
        for (auto& r : records()) {
            if (r.event == event) {
                out.push_back(r);
            }
        }
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mu_);
        records_.clear();
    }

private:
    mutable std::mutex mu_;
    std::vector<LogRecord> records_;
};

// A small file system of its own inside a temporary folder, unmounted at
// the end; tests skip where this process may not mount one. Also stands
// where the store wants a file of its own: a folder nothing can move.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& at) : at_(at) {
        std::filesystem::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=4m") == 0;
        why_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallFileSystem() { unmount(); }
    // Takes the file system away, leaving the empty folder it stood on.
    void unmount() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Writes a file until the file system has no room left.
    void fill(const std::filesystem::path& file) {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
        // What a short block leaves.
        f = std::fopen((file.string() + "-tail").c_str(), "wb");
        if (f) {
            while (std::fputc('f', f) != EOF && std::fflush(f) == 0) {
            }
            std::fclose(f);
        }
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};

inline std::shared_ptr<MemoryEngine> open_store(const std::filesystem::path& root,
                                                std::shared_ptr<logutil::LogSink> sink = nullptr) {
    auto engine = MemoryEngine::open(root, std::move(sink), StaticPolicy::open());
    if (!engine) {
        ADD_FAILURE() << "open failed: " << engine.error().display();
        return nullptr;
    }
    return *engine;
}

inline ScopeKey key(MemoryScope scope, const std::string& target) {
    return *ScopeKey::make(scope, target);
}

// The user adding one entry with `text` to `scope` at revision `rev`.
inline WriteRequest user_add(const ScopeKey& scope, std::string text, uint64_t rev) {
    return {.key = scope,
            .entry_op = "add",
            .text = std::move(text),
            .source = "user",
            .expected_rev = rev,
            .actor = "user"};
}

// Every entry of every document under the root, as index rows.
inline std::vector<SearchHit> document_rows(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<SearchHit> rows;
    auto scan = [&](const fs::path& dir, const char* scope, const std::string& target) {
        for (auto& f : fs::directory_iterator(dir)) {
            auto name = f.path().filename().string();
            if (!name.ends_with(".md")) {
                continue;
            }
            std::string topic = name;
            while (topic.ends_with(".md")) {
                topic.resize(topic.size() - 3);
            }
            if (name == "MEMORY.md") {
                topic.clear();
            }
            auto text = files::read_whole(f.path());
            for (auto& e : entries_of(parse_document(*text).lines)) {
                rows.push_back({e.id, scope, target, topic, e.text, 0.0});
            }
        }
    };
    for (auto [folder, scope] : {std::pair{"bots", "bot"}, std::pair{"groups", "group"}}) {
        if (fs::exists(root / folder)) {
            for (auto& d : fs::directory_iterator(root / folder)) {
                if (d.is_directory() && validate_target_id(d.path().filename().string())) {
                    scan(d.path(), scope, d.path().filename().string());
                }
            }
        }
    }
    if (fs::exists(root / "team")) {
        scan(root / "team", "team", "team");
    }
    std::sort(rows.begin(), rows.end(), [](const SearchHit& a, const SearchHit& b) {
        return std::tie(a.entry_id, a.scope, a.target_id, a.topic, a.body) <
               std::tie(b.entry_id, b.scope, b.target_id, b.topic, b.body);
    });
    return rows;
}

inline void expect_index_matches_documents(MemoryEngine& engine) {
    // The documents as the store leaves them once it has written them.
    auto flushed = engine.flush();
    ASSERT_TRUE(flushed) << flushed.error().display();
    auto rows = engine.index_rows();
    ASSERT_TRUE(rows) << rows.error().display();
    EXPECT_EQ(*rows, document_rows(engine.root()));
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, lf - pos));
        pos = lf + 1;
    }
    return out;
}

} // namespace mirel_server::memory::test_support
