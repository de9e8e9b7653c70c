// The request envelope read without parsing the whole line reads what the
// whole parse reads, and leaves every other line to it.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "rpc/envelope.h"

using namespace mirel_server::rpc;

TEST(Envelope, ThePlainReadingGivesTheRequestOfTheWholeParseOrDeclines) {
    struct Case {
        std::string line;
        bool plain; // read without the whole parse
        const char* why;
    };
    const std::string deepParams =
        R"({"id":"d","method":"m","params":)" + std::string(511, '[') + std::string(511, ']') + "}";
    const std::string tooDeepParams =
        R"({"id":"d","method":"m","params":)" + std::string(512, '[') + std::string(512, ']') + "}";
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":"p1","method":"runtime/ping","params":{}})", true, "the common ping"},
        {R"({"method":"runtime/ping"})", true, "method alone"},
        {R"( { "id" : "a" ,	"method":"x" , "params" : { } } )", true, "white space between tokens"},
        {R"({"id":"a","method":"turn/send","params":{"text":"hi \"there\"}{","n":[1,{"b":null}]}})", true,
         "params with nested values and brackets in a string"},
        {R"({"id":"a","method":"m","params":[1,2]})", true, "params as an array"},
        {R"({"id":"a","method":"m","params":"text"})", true, "params as a string"},
        {R"({"id":"a","method":"m","params":-1.5e3})", true, "params as a number"},
        {R"({"id":"a","method":"m","params":null})", true, "params null"},
        {R"({"id":"ünï","method":"m"})", true, "id beyond ASCII"},
        {deepParams, true, "params just within the nesting bound"},
        {tooDeepParams, false, "params past the nesting bound"},
        {R"({"id":"a\"b","method":"m"})", false, "an escape in the id"},
        {R"({"\u0069d":"a","method":"m"})", false, "an escaped key"},
        {R"({"id":"a","method":"m","id":"b"})", false, "a member named twice"},
        {R"({"id":"a","method":"m","extra":1})", false, "a member of another name"},
        {R"({"id":7,"method":"m"})", false, "a numeric id"},
        {R"({"id":"a","method":7})", false, "a numeric method"},
        {R"({"id":"a","result":{}})", false, "no method: maybe an answer"},
        {R"({"id":"a","method":"m","params":{]})", false, "params that are not JSON"},
        {R"({"id":"a","method":"m","params":nul})", false, "a broken literal"},
        {R"({"id":"a","method":"m","params":1 2})", false, "two values"},
        {R"({"id":"a","method":"m"} x)", false, "text after the object"},
        {R"({"id":"a","method":"m",})", false, "a trailing comma"},
        {R"({"id":"a" "method":"m"})", false, "a missing comma"},
        {R"({"id":"a","method":"m")", false, "an unclosed object"},
        {R"({"id":"a","method":"m","params":{"x":1})", false, "unclosed params"},
        {"{\"id\":\"a\tb\",\"method\":\"m\"}", false, "a control character in a string"},
        {R"([{"id":"a","method":"m"}])", false, "a batch"},
        {"not json", false, "garbage"},
        {std::string(R"({"id":"a","method":"m","params":1)") + std::string(1, '\0') + "}", false,
         "a NUL byte after params"},
    };
    // An id with an escape, a control character or a byte beyond ASCII at
    // each place, where plain bytes are passed over several at a time.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (size_t at = 0; at <= 20; ++at) {
        auto id = [&](std::string_view special) {
            return R"({"id":")" + std::string(at, 'a') + std::string(special) + std::string(20 - at, 'b') +
                   R"(","method":"m"})";
        };
        all.push_back({id("\\n"), false, "an escape in a long id"});
        all.push_back({id("\x01"), false, "a control character in a long id"});
        all.push_back({id("\"x"), false, "a quote that ends a long id early"});
        all.push_back({id("\xc3\xbc"), true, "a long id beyond ASCII"});
        all.push_back({R"({"id":"a","method":"m","params":{"text":")" + std::string(at * 3, 'a') +
                           R"(\"}]\\\"{[)" + std::string(40, 'b') + R"("}})",
                       true, "escaped quotes and brackets in a long params string"});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.why);
        const auto plain = read_plain_request(c.line);
        EXPECT_EQ(plain.has_value(), c.plain);
        if (!plain) {
            continue;
        }
        const Request whole = request_of(parse_line(c.line));
        EXPECT_EQ(plain->id, whole.id);
        EXPECT_EQ(plain->method, whole.method);
        EXPECT_EQ(plain->params, whole.params);
        EXPECT_EQ(plain->params.dump(), whole.params.dump());
    }
}
