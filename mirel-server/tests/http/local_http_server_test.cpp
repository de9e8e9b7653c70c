// The shared local HTTP server, exercised with libcurl as its clients use it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "LocalHttpServer.h"

using namespace mirel::testing;

namespace {

struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

size_t collect(char* p, size_t s, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(p, s * n);
    return s * n;
}

Fetched fetch(const std::string& url, const std::string* postBody = nullptr, long timeoutMs = 10000) {
    Fetched f;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_slist* hdrs = curl_slist_append(nullptr, "X-Probe: yes");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);
    if (postBody) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    f.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
    curl_slist_free_all(hdrs);
    curl_easy_cleanup(c);
    return f;
}

} // namespace

TEST(LocalHttpServer, AnswersAndRecordsRequests) {
    LocalHttpServer server([](const HttpRequest& req, HttpResponder& res) {
        if (req.path() == "/json")
            res.respondJson(200, R"({"ok":true})");
        else
            res.respond(404, "missing");
    });
    std::string body(3 * 1024 * 1024, 'x'); // large enough for Expect: 100-continue
    auto a = fetch(server.baseUrl() + "/json?x=1", &body);
    auto b = fetch(server.baseUrl() + "/other");
    EXPECT_EQ(a.code, CURLE_OK);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"ok":true})");
    EXPECT_EQ(b.status, 404);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/json?x=1");
    EXPECT_EQ(reqs[0].path(), "/json");
    EXPECT_EQ(reqs[0].body.size(), body.size());
    EXPECT_EQ(reqs[0].header("x-probe"), "yes");
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_FALSE(reqs[1].header("Nope").has_value());
}

TEST(LocalHttpServer, StreamsChunksAndEndsEarly) {
    LocalHttpServer server([](const HttpRequest& req, HttpResponder& res) {
        res.beginChunked(200, {{"Content-Type", "text/event-stream"}});
        for (int i = 0; i < 5; ++i) {
            res.sendChunk("part" + std::to_string(i) + "\n");
            res.pause(std::chrono::milliseconds(2));
        }
        if (req.path() == "/whole")
            res.endChunked();
        // otherwise the handler returns mid-body and the connection is dropped
    });
    auto whole = fetch(server.baseUrl() + "/whole");
    EXPECT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.body, "part0\npart1\npart2\npart3\npart4\n");
    auto cut = fetch(server.baseUrl() + "/cut");
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body, "part0\npart1\npart2\npart3\npart4\n");
}

TEST(LocalHttpServer, StallHoldsUntilClientGivesUpAndStopUnblocks) {
    LocalHttpServer server([](const HttpRequest&, HttpResponder& res) {
        res.beginChunked(200, {});
        res.sendChunk("first");
        res.stall();
    });
    auto f = fetch(server.baseUrl() + "/", nullptr, 300);
    EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(f.body, "first");

    // A stalled handler with a client still attached does not keep stop() waiting.
    std::thread client([&] { fetch(server.baseUrl() + "/", nullptr, 60000); });
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
    server.stop();
    client.join();
}
