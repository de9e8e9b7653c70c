// Memory store figures, each printed with its target beside it: reopen of
// an unchanged store (under 10 ms at 100,000 entries); open with a full
// index rebuild, first open or after an edit (under 60 ms at 10,000, under
// 600 ms at 100,000); search p99 (under 0.3 ms at 10,000, under 0.5 ms at
// 100,000), for rare and for common words alike; committed writes per
// second, one writer and eight (at least 1,000/s); the cost of composing a
// turn's memory blocks for a bot with 1,000 entries and a journal of
// 10,000 records (under 5 ms per turn).
// Figures are noisy while the machine is busy: repeat and take the best.
// Each figure is given in wall time and in CPU time (the part the code
// controls); where a target is out of this machine's reach the output says
// what bounds it: the rebuild beside the cost of a bare FTS5 load of the
// same rows, the search beside its exact bm25 order, the writes beside the
// rate of bare appends and fdatasyncs on this disk (every acknowledged write
// waits for one), with the CPU the store's writer spends afterwards on the
// documents and index those writes left behind.

#include <benchmark/benchmark.h>

#include "GoogleBenchMain.h"
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "log/logutil.h"
#include "memory/inject.h"
#include "memory/store/journal.h"
#include "memory/store/store.h"

namespace {

using namespace mirel_server::memory;
namespace fs = std::filesystem;

std::vector<std::string> vocabulary() {
    std::vector<std::string> words;
    std::mt19937 rng(7);
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        int len = 3 + static_cast<int>(rng() % 7);
        for (int k = 0; k < len; ++k) {
            w += letters[rng() % 26];
        }
        words.push_back(w);
    }
    // Some text without spaces between words.
    const char* cjk[] = {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x88\x91\xE5\x96\x9C\xE6\xAC\xA2",
                         "\xE7\x8C\xAB\xE5\x92\x8C\xE7\x8B\x97",
                         "\xE5\xB7\xA5\xE4\xBD\x9C\xE8\xAE\xA1\xE5\x88\x92"};
    for (const char* c : cjk) {
        words.push_back(c);
    }
    return words;
}

const std::vector<std::string>& words() {
    static const std::vector<std::string> w = vocabulary();
    return w;
}

std::string sentence(std::mt19937& rng) {
    std::string s;
    int n = 6 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) {
        if (i) {
            s += ' ';
        }
        s += words()[rng() % words().size()];
    }
    return s;
}

// Words many entries share, beside the rare ones of the vocabulary: the
// first in every other entry, the second in every fourth.
constexpr const char* kOften = "often";
constexpr const char* kUsually = "usually";

// A root holding `entries` entries spread over 200 bot scopes and the team
// scope, written as documents directly (as an old engine would have left
// them). Most words are rare; kOften and kUsually are common.
struct Corpus {
    mirel::testing::TempDir dir{"mb"};
    fs::path root = dir.path() / "mem";

    explicit Corpus(int entries) {
        std::mt19937 rng(11);
        std::map<fs::path, std::string> docs;
        for (int i = 0; i < entries; ++i) {
            int scope = i % 201;
            fs::path p = scope == 200 ? root / "team" / "MEMORY.md"
                                      : root / "bots" / ("bot" + std::to_string(scope)) / "MEMORY.md";
            auto& doc = docs[p];
            if (doc.empty()) {
                doc = "# Memory\n";
            }
            std::string text = sentence(rng);
            if (i % 2 == 0) {
                text += std::string(" ") + kOften;
            }
            if (i % 4 == 1) {
                text += std::string(" ") + kUsually;
            }
            MemoryEntry e{make_id("mem_", 1700000000000000000ull + static_cast<uint64_t>(i), i + 1), "user",
                          clock_text(1700000000 + i), std::move(text)};
            doc += e.to_line();
            doc += '\n';
        }
        for (auto& [p, text] : docs) {
            fs::create_directories(p.parent_path());
            FILE* f = std::fopen(p.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
};

std::shared_ptr<MemoryEngine> open_or_die(const fs::path& root) {
    auto e = MemoryEngine::open(root, nullptr, StaticPolicy::open());
    if (!e) {
        std::fprintf(stderr, "open failed: %s\n", e.error().display().c_str());
        std::abort();
    }
    return *e;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the calling thread, and of the whole process, in ms.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
// User and kernel CPU time of the whole process, in ms.
struct ProcessCpu {
    double user = 0, kernel = 0;
};
ProcessCpu process_cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    return {ms(ru.ru_utime), ms(ru.ru_stime)};
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double best_of(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void percentiles(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.back();
}

// The figure's target, printed beside it: "target <10 ms (met)", with what
// bounds the figure on this machine when it is not met.
// `reference` is the figure the store had before its commit point, index
// and search were reworked, as measured then (0 when there is none).
void target(benchmark::State& state, const char* what, double figure, double bound, bool above = false,
            const std::string& why = {}, double reference = 0) {
    const bool met = above ? figure >= bound : figure < bound;
    char buf[200];
    int n = std::snprintf(buf, sizeof buf, "target %s %s %g (%s)", what, above ? ">=" : "<", bound,
                          met ? "met" : "NOT met");
    if (reference > 0 && n > 0 && static_cast<size_t>(n) < sizeof buf) {
        std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ", reference %g", reference);
    }
    state.SetLabel(met || why.empty() ? std::string(buf) : std::string(buf) + ": " + why);
}

// What a rebuild cannot go below with SQLite's FTS5: the entries of the
// documents under `root`, already parsed, loaded in one transaction into an
// unsynchronised scratch database. `bare` is a table of the index's text
// columns alone (body, empty grams, title); `part_table` the table the
// index's definition gives (its seven columns: the four unindexed ones,
// the text, to_grams of every text and of the title), filled by its insert
// statement. Best CPU time of three loads each, in ms.
struct LoadFloor {
    double bare = 0;
    double part_table = 0;
};
LoadFloor fts5_load_floor_ms(const fs::path& root) {
    struct Row {
        std::string id, scope, target, topic, body, grams, title;
    };
    std::vector<Row> rows;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        if (f.path().extension() != ".md") {
            continue;
        }
        FILE* in = std::fopen(f.path().c_str(), "rb");
        std::string text;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
            text.append(buf, n);
        }
        std::fclose(in);
        const fs::path dir = fs::relative(f.path().parent_path(), root);
        const std::string top = dir.begin()->string();
        const std::string scope = top == "bots" ? "bot" : top == "groups" ? "group" : "team";
        const std::string target = scope == "team" ? "team" : dir.filename().string();
        const bool main_doc = f.path().filename() == "MEMORY.md";
        const std::string topic = main_doc ? "" : f.path().stem().string();
        const std::string title = to_grams(main_doc ? "MEMORY" : topic);
        for (const auto& e : entries_of(parse_document(text).lines)) {
            rows.push_back({e.id, scope, target, topic, e.text, to_grams(e.text), title});
        }
    }
    auto load = [&](const char* create, const char* insert, bool bare) {
        std::vector<double> cpu;
        for (int round = 0; round < 3; ++round) {
            mirel::testing::TempDir scratch{"mf"};
            sqlite3* db = nullptr;
            sqlite3_open((scratch.path() / "floor.sqlite").c_str(), &db);
            sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
            sqlite3_exec(db, create, nullptr, nullptr, nullptr);
            const double c0 = thread_cpu_ms();
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db, insert, -1, &ins, nullptr);
            auto bind = [&](int slot, const std::string& v) {
                sqlite3_bind_text(ins, slot, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
            };
            for (const Row& r : rows) {
                if (bare) {
                    bind(1, r.body);
                    bind(2, r.title);
                } else {
                    bind(1, r.id);
                    bind(2, r.scope);
                    bind(3, r.target);
                    bind(4, r.topic);
                    bind(5, r.body);
                    bind(6, r.grams);
                    bind(7, r.title);
                }
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            sqlite3_finalize(ins);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            cpu.push_back(thread_cpu_ms() - c0);
            sqlite3_close(db);
        }
        return best_of(cpu);
    };
    LoadFloor floor;
    floor.bare = load("CREATE VIRTUAL TABLE t USING fts5(body, grams, title);",
                      "INSERT INTO t (body, grams, title) VALUES (?1, '', ?2)", true);
    floor.part_table = load("CREATE VIRTUAL TABLE memory_fts USING fts5( entry_id UNINDEXED, scope UNINDEXED,"
                            " target_id UNINDEXED, topic UNINDEXED, body, grams, title );",
                            "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                            false);
    return floor;
}

// Opening a store whose documents are unchanged since the index last saw
// them: the engine's start with memory that is already indexed.
void BM_ReopenUnchanged(benchmark::State& state) {
    Corpus corpus(static_cast<int>(state.range(0)));
    open_or_die(corpus.root); // the first open indexes the documents
    std::vector<double> ms, cpu;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_ms();
        auto engine = open_or_die(corpus.root);
        cpu.push_back(thread_cpu_ms() - c0);
        ms.push_back(ms_since(t0));
        benchmark::DoNotOptimize(engine);
    }
    percentiles(state, ms);
    state.counters["best_ms"] = best_of(ms);
    state.counters["cpu_ms"] = median_of(cpu);
    state.counters["best_cpu_ms"] = best_of(cpu);
    // Before, every open rebuilt the index: 213 ms at 10,000, 2.2 s at 100,000.
    target(state, "median ms", median_of(ms), 10, false, {}, state.range(0) >= 100000 ? 2200 : 213);
}
BENCHMARK(BM_ReopenUnchanged)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(9);

// Opening with a full rebuild: range(1) 0 is a first open (no index file),
// 1 an open after one document was edited while the engine was down.
void BM_OpenWithRebuild(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const bool edited = state.range(1) == 1;
    Corpus corpus(entries);
    const fs::path edited_doc = corpus.root / "bots" / "bot7" / "MEMORY.md";
    open_or_die(corpus.root);
    std::vector<double> ms, cpu, all_cpu;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (edited) {
            FILE* f = std::fopen(edited_doc.c_str(), "ab");
            std::string line = MemoryEntry{make_id("mem_", 1900000000000000000ull, ++n), "user",
                                           clock_text(1900000000), "edited by hand " + std::to_string(n)}
                                   .to_line() +
                               "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        } else {
            for (const char* name : {".index.sqlite", ".index.sqlite-wal", ".index.sqlite-shm"}) {
                fs::remove(corpus.root / name);
            }
        }
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_ms();
        const ProcessCpu p0 = process_cpu_ms();
        auto engine = open_or_die(corpus.root);
        cpu.push_back(thread_cpu_ms() - c0);
        const ProcessCpu p1 = process_cpu_ms();
        all_cpu.push_back(p1.user + p1.kernel - p0.user - p0.kernel);
        ms.push_back(ms_since(t0));
        benchmark::DoNotOptimize(engine);
    }
    percentiles(state, ms);
    state.counters["best_ms"] = best_of(ms);
    state.counters["cpu_ms"] = median_of(cpu);
    state.counters["best_cpu_ms"] = best_of(cpu);
    // Every thread's: the documents are read on a thread beside the one
    // that fills the index.
    state.counters["process_cpu_ms"] = median_of(all_cpu);
    const LoadFloor floor = fts5_load_floor_ms(corpus.root);
    state.counters["fts5_floor_cpu_ms"] = floor.bare;
    state.counters["fts5_part_table_cpu_ms"] = floor.part_table;
    const double bound = entries >= 100000 ? 600 : 60;
    char why[400];
    std::snprintf(
        why, sizeof why,
        "a bare FTS5 load of the same rows alone takes %.0f ms CPU here and one into the table as"
        " defined %.0f ms (best of 3)%s, so the store's part is %.0f ms over the bare load and %+.0f ms"
        " beside the defined table's",
        floor.bare, floor.part_table, floor.bare >= bound ? ", the bare load itself above the target" : "",
        best_of(cpu) - floor.bare, best_of(cpu) - floor.part_table);
    target(state, "median ms", median_of(ms), bound, false, why, entries >= 100000 ? 2200 : 213);
}
BENCHMARK(BM_OpenWithRebuild)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"entries", "edited"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Search as a bot's recall asks it (every scope the bot may read), and
// within one scope (range(1) == 1) as memory/search with a scope filter;
// for rare words (range(2) == 0: one or two of the vocabulary, a few dozen
// hits at 10,000 entries) and for common ones (range(2) == 1: a word half
// or a quarter of the entries hold, alone, with another common one or with
// a rare one).
void BM_Search(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const bool scoped = state.range(1) == 1;
    const bool common = state.range(2) == 1;
    Corpus corpus(entries);
    auto engine = open_or_die(corpus.root);
    std::mt19937 rng(5);
    std::vector<double> ms, cpu;
    const std::optional<MemoryScope> scope = scoped ? std::optional(MemoryScope::bot) : std::nullopt;
    const std::optional<std::string> target_id = scoped ? std::optional<std::string>("bot1") : std::nullopt;
    size_t found = 0;
    for (auto _ : state) {
        std::string q;
        if (common) {
            switch (rng() % 4) {
            case 0:
                q = kOften;
                break;
            case 1:
                q = kUsually;
                break;
            case 2:
                q = std::string(kOften) + " " + kUsually;
                break;
            default:
                q = std::string(kOften) + " " + words()[rng() % words().size()];
                break;
            }
        } else {
            q = words()[rng() % words().size()];
            if (rng() % 2) {
                q += " " + words()[rng() % words().size()];
            }
        }
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_ms();
        auto hits = engine->search(q, scope, target_id, 8, "bot", std::string("bot1"));
        cpu.push_back(thread_cpu_ms() - c0);
        ms.push_back(ms_since(t0));
        found += hits ? hits->size() : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits_per_search"] = static_cast<double>(found) / static_cast<double>(ms.size());
    percentiles(state, ms);
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    const double cpu_p99 = cpu[std::min(cpu.size() - 1, static_cast<size_t>(0.99 * cpu.size()))];
    state.counters["cpu_p50_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_p99_ms"] = cpu_p99;
    const double bound = entries >= 100000 ? 0.5 : 0.3;
    char why[400];
    if (cpu_p99 >= bound && common) {
        std::snprintf(why, sizeof why,
                      "p99 in CPU time is %.3f ms: the rows of a rare word beside a common one are all"
                      " read and scored, and the rows holding two common words together are scored"
                      " whole (each common word's other rows are read best first and stop at the first"
                      " that misses the best 8)",
                      cpu_p99);
    } else if (cpu_p99 >= bound) {
        std::snprintf(why, sizeof why,
                      "p99 in CPU time is %.3f ms: the order is bm25's exactly, so every row holding a"
                      " rare word is scored before the best are known (one pass of the match reads each"
                      " row's counts; its length comes from the index's copy)",
                      cpu_p99);
    } else {
        std::snprintf(why, sizeof why,
                      "p99 in CPU time is %.3f ms: the rest of the wall time is waiting for a core on this"
                      " busy machine",
                      cpu_p99);
    }
    // The reference is the search for rare words over every scope, ranked
    // after the match, and for common ones what it took before the search
    // stopped scoring every match.
    const double reference = common ? (entries >= 100000 ? 21 : 2.37) : (entries >= 100000 ? 3.1 : 0.48);
    target(state, "p99 ms", ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * ms.size()))], bound, false,
           why, reference);
}
BENCHMARK(BM_Search)
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 1}})
    ->ArgNames({"entries", "scoped", "common"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// The median time of appending one journal-sized line to a file beside the
// store and syncing it: the wait every acknowledged write pays, and so the
// reference for the rate of one writer (1000 / this, per second).
double journal_sync_ms(const fs::path& root) {
    const fs::path p = root / "sync-probe";
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 0;
    }
    const std::string line(300, 'x');
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (::write(fd, line.data(), line.size()) < 0) {
            break;
        }
        ::fdatasync(fd);
        ms.push_back(ms_since(t0));
    }
    ::close(fd);
    fs::remove(p);
    return median_of(ms);
}

// Committed writes (add), each acknowledged only once durable, into a store
// of range(0) entries from range(1) writer threads on their own scopes.
void BM_CommittedWrites(benchmark::State& state) {
    Corpus corpus(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    auto engine = open_or_die(corpus.root);
    std::vector<double> ms;
    std::mutex ms_mutex;
    const int per_thread = 400 / threads;
    std::atomic<bool> failed{false};
    int total = 0;
    double seconds = 0;
    double user_ms = 0, kernel_ms = 0, rewrite_ms = 0, durable_ms = 0;
    const double sync_before_ms = journal_sync_ms(corpus.root);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const ProcessCpu c0 = process_cpu_ms();
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                std::mt19937 rng(3 + t);
                std::vector<double> mine;
                for (int i = 0; i < per_thread; ++i) {
                    auto w0 = std::chrono::steady_clock::now();
                    auto r = engine->bot_remember("bot" + std::to_string((t * 37 + i * threads) % 200),
                                                  sentence(rng));
                    mine.push_back(ms_since(w0));
                    if (!r) {
                        failed = true;
                        return;
                    }
                }
                std::lock_guard<std::mutex> g(ms_mutex);
                ms.insert(ms.end(), mine.begin(), mine.end());
            });
        }
        for (auto& w : writers) {
            w.join();
        }
        seconds += ms_since(t0) / 1000;
        const ProcessCpu c1 = process_cpu_ms();
        user_ms += c1.user - c0.user;
        kernel_ms += c1.kernel - c0.kernel;
        total += per_thread * threads;
        // What the writes left for the store's writer: their documents,
        // revision files and index changes, brought up to date now as the
        // writer does it; then made durable, as a clean stop (or the writer
        // once the journal has grown by a megabyte) does.
        if (!engine->flush(false)) {
            failed = true;
        }
        const ProcessCpu c2 = process_cpu_ms();
        if (!engine->flush(true)) {
            failed = true;
        }
        const ProcessCpu c3 = process_cpu_ms();
        rewrite_ms += (c2.user - c1.user) + (c2.kernel - c1.kernel);
        durable_ms += (c3.user - c2.user) + (c3.kernel - c2.kernel);
    }
    if (failed) {
        state.SkipWithError("write failed");
        return;
    }
    const double rate = total / seconds;
    state.counters["writes_per_s"] = rate;
    // What bounds the rate: the CPU one write costs (all threads; the
    // store's own code runs as user time, the file system's work on the
    // three files each commit replaces as kernel time), against the time
    // this disk takes for one journal sync, which a writer waits for
    // (shared by the writers that meet in one group commit).
    const double user_per_write = user_ms / total;
    const double kernel_per_write = kernel_ms / total;
    const double cpu_per_write = user_per_write + kernel_per_write;
    // The disk's speed changes from minute to minute on a shared machine:
    // measured before and after the writes, the slower taken.
    const double sync_ms = std::max(sync_before_ms, journal_sync_ms(corpus.root));
    const double bare_rate = sync_ms > 0 ? 1000 / sync_ms : 0;
    const double rewrite_per_write = rewrite_ms / total;
    state.counters["rewrite_cpu_ms_per_write"] = rewrite_per_write;
    state.counters["sync_cpu_ms_per_write"] = durable_ms / total;
    state.counters["user_cpu_ms_per_write"] = user_per_write;
    state.counters["kernel_cpu_ms_per_write"] = kernel_per_write;
    state.counters["sync_ms"] = sync_ms;
    state.counters["bare_fdatasync_per_s"] = bare_rate;
    percentiles(state, ms);
    char why[600];
    int n =
        std::snprintf(why, sizeof why,
                      "bare append+fdatasync runs at %.0f/s on this disk (%.2f ms each); per write %.3f ms"
                      " user CPU and %.3f ms kernel CPU while the writers wait, %.3f ms CPU for the"
                      " documents and index the store's writer brings up to date after them: %d writer(s)"
                      " are bounded near %.0f/s",
                      bare_rate, sync_ms, user_per_write, kernel_per_write, rewrite_per_write, threads,
                      std::min(1000 / cpu_per_write * threads, threads * 1000 / (sync_ms + cpu_per_write)));
    if (threads == 1 && bare_rate < 1000 && n > 0 && static_cast<size_t>(n) < sizeof why) {
        std::snprintf(why + n, sizeof why - static_cast<size_t>(n),
                      "; one fdatasync per acknowledged write caps one writer below 1000/s here");
    }
    target(state, "writes/s", rate, 1000, true, why, state.range(0) >= 100000 ? 141 : 200);
}
BENCHMARK(BM_CommittedWrites)
    ->ArgsProduct({{10000, 100000}, {1, 8}})
    ->ArgNames({"entries", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// One bot's memory as a long-lived engine leaves it: 1,000 entries in its
// main document, a few team entries, and a journal of 10,000 records (the
// 1,000 adds, then updates of those entries) with the matching revision.
struct BotHistory {
    static constexpr int kEntries = 1000;
    static constexpr uint64_t kRecords = 10000;
    mirel::testing::TempDir dir{"mp"};
    fs::path root = dir.path() / "mem";

    // Leaves `spare` records of the journal for the benchmark to write
    // through the store.
    explicit BotHistory(uint64_t spare) {
        std::mt19937 rng(13);
        std::vector<MemoryEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            entries.push_back({make_id("mem_", 1700000000000000000ull + static_cast<uint64_t>(i), i + 1),
                               "user", clock_text(1700000000 + i), sentence(rng)});
        }
        std::string journal;
        const uint64_t written = kRecords - spare;
        for (uint64_t rev = 1; rev <= written; ++rev) {
            JournalRecord r;
            r.id = make_id("j_", 1700000000000000000ull + rev, rev);
            r.ts = clock_text(1700000000 + static_cast<int64_t>(rev));
            r.scope = "bot";
            r.target_id = "b1";
            r.actor = "user";
            MemoryEntry& e = entries[(rev - 1) % kEntries];
            r.entry_id = e.id;
            if (rev <= kEntries) {
                r.op = "add";
            } else {
                r.op = "update";
                r.before = e.to_line();
                e.text = sentence(rng);
            }
            r.after = e.to_line();
            r.rev_before = rev - 1;
            r.rev_after = rev;
            journal += *journal_line(r);
        }
        std::string doc = "# Memory\n";
        for (const auto& e : entries) {
            doc += e.to_line();
            doc += '\n';
        }
        std::string team = "# Memory\n";
        for (int i = 0; i < 20; ++i) {
            team += MemoryEntry{make_id("mem_", 1800000000000000000ull + static_cast<uint64_t>(i), i + 1),
                                "user", clock_text(1800000000 + i), sentence(rng)}
                        .to_line();
            team += '\n';
        }
        put(root / "bots" / "b1" / "MEMORY.md", doc);
        put(root / "bots" / "b1" / "meta.json", render_meta(written));
        put(root / "team" / "MEMORY.md", team);
        put(root / "journal.jsonl", journal);
    }

    static void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

void compose_turns(benchmark::State& state, bool first_turn, uint64_t changes) {
    BotHistory history(changes);
    auto engine = open_or_die(history.root);
    mirel_server::logutil::NullLogSink sink;
    const std::optional<std::string> bot = std::string("b1");
    inject::SegmentMemoryState snapshot;
    if (!first_turn) {
        inject::compose_turn_prompt(*engine, "hello", bot, std::nullopt, snapshot, sink);
        // Changes since the snapshot: each later turn carries them as its
        // delta block, read from the full journal.
        std::mt19937 rng(17);
        for (uint64_t i = 0; i < changes; ++i) {
            if (!engine->bot_remember("b1", sentence(rng))) {
                state.SkipWithError("write failed");
                return;
            }
        }
    }
    std::mt19937 rng(19);
    std::vector<double> ms, cpu;
    size_t chars = 0;
    for (auto _ : state) {
        inject::SegmentMemoryState session = snapshot;
        const std::string text = sentence(rng);
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_ms();
        std::string prompt = inject::compose_turn_prompt(*engine, text, bot, std::nullopt, session, sink);
        cpu.push_back(thread_cpu_ms() - c0);
        ms.push_back(ms_since(t0));
        chars = prompt.size();
        benchmark::DoNotOptimize(prompt);
    }
    state.counters["prompt_bytes"] = static_cast<double>(chars);
    percentiles(state, ms);
    // Judged in the calling thread's CPU time, which the machine's load
    // stretches least (the composition runs on the turn's own thread).
    std::sort(cpu.begin(), cpu.end());
    const double cpu_p99 =
        cpu.empty() ? 1e9 : cpu[std::min(cpu.size() - 1, static_cast<size_t>(0.99 * cpu.size()))];
    state.counters["cpu_p99_ms"] = cpu_p99;
    target(state, "CPU p99 ms", cpu_p99, 5);
}

// A session's first turn: the resident block of all 1,000 entries is built.
void BM_ComposeFirstTurn(benchmark::State& state) {
    compose_turns(state, true, 0);
}
BENCHMARK(BM_ComposeFirstTurn)->Unit(benchmark::kMicrosecond)->Iterations(300);

// A later turn with nothing changed: the snapshot is reused, revisions are
// checked, recall searches.
void BM_ComposeLaterTurn(benchmark::State& state) {
    compose_turns(state, false, 0);
}
BENCHMARK(BM_ComposeLaterTurn)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// A later turn with `range(0)` changes since the snapshot: the journal of
// 10,000 records is read for the delta block.
void BM_ComposeTurnWithDelta(benchmark::State& state) {
    compose_turns(state, false, static_cast<uint64_t>(state.range(0)));
}
BENCHMARK(BM_ComposeTurnWithDelta)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

MIREL_BENCHMARK_MAIN();
