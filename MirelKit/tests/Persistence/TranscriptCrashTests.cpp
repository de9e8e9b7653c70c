// A reader process loops over a transcript file while writer processes that
// save it over and over are killed at random points: the reader must only
// ever see a whole file.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include <QDir>
#include <QFile>

#include "ChildProcess.h"
#include "Persistence/UserStatePersistenceStore.h"
#include "Protocol/JsonReader.h"
#include "TempDir.h"

using namespace mirel;

namespace {

constexpr const char* kRoleVar = "MIREL_TEST_TRANSCRIPT_ROLE";
constexpr const char* kDirVar = "MIREL_TEST_TRANSCRIPT_DIR";
const QString kKey = QStringLiteral("crash-key");

// A list of `n` messages whose last one names the count, so a reader can
// tell a whole file from a cut one. Long texts make each save take a while.
std::vector<ChatMessage> listOf(int n) {
    std::vector<ChatMessage> out;
    const QString filler(2000, QLatin1Char('x'));
    for (int i = 0; i < n - 1; ++i) {
        out.emplace_back("m" + QString::number(i), ChatRole::user, ChatMessageStatus::sent, filler);
    }
    out.emplace_back("end", ChatRole::assistant, ChatMessageStatus::done, "count " + QString::number(n));
    return out;
}

// Empty when the file is whole; otherwise what is wrong with it.
std::string checkWhole(const QByteArray& bytes) {
    if (!bytes.endsWith('\n')) {
        return "no final line feed";
    }
    const auto lines = bytes.split('\n');
    const qsizetype count = lines.size() - 1;
    try {
        for (qsizetype i = 0; i < count; ++i) {
            const auto v = parseJsonStrict(std::string_view(lines[i].constData(), lines[i].size()));
            if (i == count - 1 && v.at("text").get<std::string>() != "count " + std::to_string(count)) {
                return "last line does not match the line count";
            }
        }
    } catch (const std::exception& e) {
        return std::string("bad line: ") + e.what();
    }
    return {};
}

int runWriter(const QString& base) {
    UserStatePersistenceStore store(base, 500);
    for (int round = 0;; ++round) {
        store.saveTranscript(listOf(20 + (round * 37) % 200), kKey);
    }
}

int runReader(const QString& base) {
    UserStatePersistenceStore store(base, 500);
    const QString path = store.transcriptURL(kKey);
    const QString stop = base + QStringLiteral("/stop");
    long whole = 0;
    for (;;) {
        const bool stopping = QFile::exists(stop);
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            const std::string problem = checkWhole(bytes);
            if (!problem.empty()) {
                std::fprintf(stderr, "partial file (%lld bytes): %s\n", static_cast<long long>(bytes.size()),
                             problem.c_str());
                return 1;
            }
            ++whole;
        }
        if (stopping) {
            std::printf("%ld\n", whole);
            return whole > 0 ? 0 : 2;
        }
    }
}

std::string selfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

mirel::testing::ChildProcess::Options roleOptions(const char* role, const std::string& dir) {
    mirel::testing::ChildProcess::Options o;
    o.argv = {selfPath()};
    o.env = {{kRoleVar, std::string(role)}, {kDirVar, dir}};
    return o;
}

// The children are this test binary again, started with the role in the
// environment: they run their loop before any test starts and never return.
const int childRole = [] {
    const char* role = std::getenv(kRoleVar);
    const char* dir = std::getenv(kDirVar);
    if (role && dir) {
        const QString base = QString::fromLocal8Bit(dir);
        const int code = std::string(role) == "writer" ? runWriter(base) : runReader(base);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return 0;
}();

} // namespace

TEST(TranscriptCrash, ReaderNeverSeesAPartialFileWhileWritersAreKilled) {
    mirel::testing::TempDir dir;
    const std::string base = (dir / ".mirel").string();
    const QString qbase = QString::fromStdString(base);
    UserStatePersistenceStore store(qbase, 500);
    store.saveTranscript(listOf(5), kKey); // the reader has a file from the start

    mirel::testing::ChildProcess reader(roleOptions("reader", base));
    std::mt19937 random(12345);
    const QString path = store.transcriptURL(kKey);
    for (int round = 0; round < 12; ++round) {
        const auto before = QFileInfo(path).lastModified();
        mirel::testing::ChildProcess writer(roleOptions("writer", base));
        // Let it get through at least one save before the kill, then kill it
        // at a random point of a later one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (QFileInfo(path).lastModified() == before && std::chrono::steady_clock::now() < deadline &&
               writer.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        writer.kill();
        ASSERT_TRUE(reader.running()) << reader.stderrText();
    }
    mirel::testing::writeFile(dir / ".mirel" / "stop", "");
    auto status = reader.waitFor(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << reader.stderrText() << reader.stdoutText();
    std::printf("whole reads: %s", reader.stdoutText().c_str());

    // What the killed writers left behind still loads whole.
    auto loaded = store.loadTranscript(kKey, 1000);
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back().text, "count " + QString::number(loaded.size()));
    // The next save clears what the killed writers left half-written.
    store.saveTranscript(loaded, kKey);
    EXPECT_EQ(QDir(qbase + "/transcripts").entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(store.transcriptURL(kKey)).fileName()});
}
