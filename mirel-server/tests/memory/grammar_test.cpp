// The document grammar, scope keys, ids, clock text, search terms, errors
// and the access policy: the pure parts of the memory store.

#include <gtest/gtest.h>

#include <tuple>

#include "memory/entry.h"
#include "memory/error.h"
#include "memory/index.h"
#include "memory/policy.h"
#include "memory/store/journal.h"
#include "memory/store/store.h"

namespace mirel_server::memory {
namespace {

using K = Line::Kind;

} // namespace

void PrintTo(const Line& l, std::ostream* os) {
    *os << (l.kind == K::Topic   ? "Topic("
            : l.kind == K::Entry ? "Entry("
                                 : "Other(")
        << (l.kind == K::Entry ? l.entry.to_line() : l.text) << ")";
}

namespace {

TEST(MemoryGrammar, ClassifiesLines) {
    struct Case {
        std::string line;
        K kind;
        std::string text; // topic name or entry text
    };
    const Case cases[] = {
        {"[[ projects ]]", K::Topic, "projects"},
        {"[[.]]", K::Topic, "."},
        {"[[a b]]", K::Topic, "a b"},
        {"[[a/b]]", K::Other, ""},
        {"[[..]]", K::Other, ""},
        {"[[]]", K::Other, ""},
        {"[[ ]]", K::Other, ""},
        {"- buy milk [id: mem_01; source: user; added: 2025-01-01T09:00:00+08:00]", K::Entry, "- buy milk"},
        {"  # note [id: mem_012; source: user; added: x]", K::Other, ""},
        {"fact [id: mem_1; source: user; added: x]", K::Other, ""},
        {"fact [id: mem_ab; source: robot; added: x]", K::Entry, "fact"},
        {"fact [id: mem_ab; source: user]", K::Other, ""},
        {"fact [id: mem_ab; source: user; added: x] tail", K::Other, ""},
        {"a [id: old] b [id: mem_ab; source: user; added: x]", K::Entry, "a [id: old] b"},
        {"fact [id: mem_ab; source:user;added:x; note: y]", K::Entry, "fact"},
        {"", K::Other, ""},
        {"   ", K::Other, ""},
        {"\xC2\xA0 fact \xE3\x80\x80[id: mem_ab; source: user; added: x]\xE2\x80\xA8", K::Entry, "fact"},
    };
    for (const auto& c : cases) {
        auto doc = parse_document(c.line);
        ASSERT_EQ(doc.lines.size(), c.line.empty() ? 0u : 1u) << c.line;
        if (c.line.empty()) {
            continue;
        }
        const Line& l = doc.lines[0];
        EXPECT_EQ(l.kind, c.kind) << c.line;
        if (c.kind == K::Topic) {
            EXPECT_EQ(l.text, c.text);
        } else if (c.kind == K::Entry) {
            EXPECT_EQ(l.entry.text, c.text) << c.line;
        } else {
            EXPECT_EQ(l.text, c.line) << "Other lines stay byte for byte";
        }
    }
}

TEST(MemoryGrammar, EntryLineErrorsInOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "missing [id:] metadata"},
        {"fact [id: mem_ab; source: user; added: x] tail", "metadata not closed"},
        {"  [id: mem_ab; source: user; added: x]", "empty entry text"},
        {"fact [id:]", "missing source"},
        {"fact [id: mem_ab; source: user]", "missing added"},
        {"fact [source: user; id: mem_ab]", "missing [id:] metadata"},
        {"fact [id: mem_ab; added: x]", "missing source"},
        {"fact [id: mem_ab; Source: user; added: x]", "missing source"},
        {"fact [id: ; source: user; added: x]", "id="},
        {"fact [id: mem_1; source: user; added: x]", "id=mem_1"},
        {"fact [id: xyz_abcd; source: user; added: x]", "id=xyz_abcd"},
    };
    for (const auto& [line, why] : cases) {
        auto r = parse_entry_line(line);
        ASSERT_FALSE(r) << line;
        EXPECT_EQ(r.error().kind(), MemoryError::Kind::InvalidParams);
        EXPECT_EQ(r.error().message(), why) << line;
    }
    // A later piece for the same key wins; empty values are allowed.
    auto e = parse_entry_line("t [id: mem_aa; id: mem_bb; source: ; added: x]");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, "mem_bb");
    EXPECT_EQ(e->source, "");
}

TEST(MemoryGrammar, RoundTripParseRenderParse) {
    const std::string doc = "# Memory\r\n"
                            "\n"
                            "hand note stays  exactly\t\n"
                            "[[  projects ]]\n"
                            "  fact one   [id: mem_a1;source:user;added:t1; junk: z]\n"
                            "x\ry\n"
                            "second [id: mem_b2; source: robot; added: t2]";
    auto first = parse_document(doc);
    ASSERT_EQ(first.unknown_sources, std::vector<std::string>{"robot"});
    std::string rendered = render_document(first.lines);
    EXPECT_EQ(rendered, "# Memory\n"
                        "\n"
                        "hand note stays  exactly\t\n"
                        "[[projects]]\n"
                        "fact one [id: mem_a1; source: user; added: t1]\n"
                        "x\ry\n"
                        "second [id: mem_b2; source: robot; added: t2]\n");
    auto second = parse_document(rendered);
    EXPECT_EQ(second.lines, first.lines) << "a rendered document reads back the same";
    EXPECT_EQ(render_document(second.lines), rendered);
    EXPECT_EQ(topics_of(second.lines), std::vector<std::string>{"projects"});
    auto entries = entries_of(second.lines);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (MemoryEntry{"mem_a1", "user", "t1", "fact one"}));
}

TEST(MemoryGrammar, LineSplittingAndRendering) {
    EXPECT_EQ(parse_document("x\r\ny").lines, (std::vector<Line>{Line::other("x"), Line::other("y")}));
    EXPECT_EQ(parse_document("x\ry").lines, (std::vector<Line>{Line::other("x\ry")}));
    EXPECT_TRUE(parse_document("").lines.empty());
    EXPECT_EQ(render_document({}), "# Memory\n");
    EXPECT_EQ(render_document({Line::other("a"), Line::other("")}), "a\n");
    EXPECT_EQ(render_document({Line::other("")}), "\n");
    EXPECT_EQ(render_document({Line::topic("t"), Line::other("b")}), "[[t]]\nb\n");
    auto dup =
        parse_document("a [id: mem_xx; source: robot; added: 1]\nb [id: mem_yy; source: robot; added: 1]\n");
    EXPECT_EQ(dup.unknown_sources, (std::vector<std::string>{"robot", "robot"}));
}

TEST(MemoryScopes, WordsKeysAndTargetIds) {
    EXPECT_EQ(*parse_scope("bot"), MemoryScope::bot);
    EXPECT_EQ(*parse_scope("group"), MemoryScope::group);
    EXPECT_EQ(*parse_scope("team"), MemoryScope::team);
    EXPECT_EQ(parse_scope("Bot").error().message(), "scope=Bot");
    for (std::string bad : {"", ".", "..", "a/b", "a\\b", "a b", "bot:1", "B\xC3\xA4r"}) {
        auto r = validate_target_id(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().display(), "invalid params: targetId=" + bad);
    }
    for (std::string good : {"bot_1", "b.1", "-", "..."}) {
        EXPECT_EQ(validate_target_id(good).value_or(""), good);
    }
    for (std::string any : {"anything", ""}) {
        auto k = ScopeKey::make(MemoryScope::team, any);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->target_id, "team");
        EXPECT_EQ(k->dir_rel(), "team");
        EXPECT_EQ(k->lock_key(), "team:team");
    }
    EXPECT_EQ(ScopeKey::make(MemoryScope::bot, "b1")->dir_rel(), "bots/b1");
    EXPECT_EQ(ScopeKey::make(MemoryScope::group, "g1")->dir_rel(), "groups/g1");
    EXPECT_FALSE(ScopeKey::make(MemoryScope::group, "../x"));
}

TEST(MemoryClock, ClockTextAndIds) {
    EXPECT_EQ(clock_text(0), "1970-01-01T08:00:00+08:00");
    EXPECT_EQ(clock_text(-5), "1970-01-01T08:00:00+08:00");
    EXPECT_EQ(clock_text(1700000000), "2023-11-15T06:13:20+08:00");
    EXPECT_EQ(clock_text(951782400 - 28800), "2000-02-29T00:00:00+08:00");
    EXPECT_EQ(clock_text(4102444799), "2100-01-01T07:59:59+08:00");
    EXPECT_EQ(make_id("mem_", 1700000000123456789ull, 1), "mem_17979cfe3d85cd151");
    EXPECT_EQ(make_id("j_", 0, 255), "j_0ff");
    auto now = system_clock();
    EXPECT_EQ(now.size(), 25u);
    EXPECT_TRUE(now.ends_with("+08:00"));
}

TEST(MemorySearchTerms, GramsAndQuery) {
    const std::pair<std::string, std::string> cases[] = {
        {"Hello, World!", "hello world"},
        {"foo-bar x_y A++", "foobar xy a"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC \xE6\x9C\xAC\xE8\xAA\x9E"},
        {"\xE7\x8C\xAB", "\xE7\x8C\xAB"},
        {"Caf\xC3\xA9 au lait", "Ca af f\xC3\xA9 au lait"},
        {"abc\xE6\x97\xA5", "ab bc c\xE6\x97\xA5"},
        {"!!! ...", ""},
        {"  MEMORY  ", "memory"},
        {"say \"hi\"", "say hi"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(to_grams(in), out) << in;
    }
    // At most so many terms, the same first ones, also when the cap falls
    // inside one word's pairs.
    const std::tuple<std::string, size_t, std::string> capped[] = {
        {"one two three four", 2, "one two"},
        {"one two", 5, "one two"},
        {"ab \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E cd", 2, "ab \xE6\x97\xA5\xE6\x9C\xAC"},
        {"!!! , alpha", 1, "alpha"},
        {"alpha", 0, ""},
    };
    for (const auto& [in, most, out] : capped) {
        EXPECT_EQ(to_grams(in, most), out) << in << " / " << most;
    }
    EXPECT_EQ(fts_or_query("hello world"), "\"hello\" OR \"world\"");
    EXPECT_EQ(fts_or_query("a\"b"), "\"a b\"");
    EXPECT_EQ(fts_or_query(""), "");
}

TEST(MemoryErrors, CodesAndDisplayTexts) {
    struct Case {
        MemoryError e;
        const char* code;
        std::string display;
        bool retry;
    };
    const Case cases[] = {
        {MemoryError::invalid_params("actor required"), "INVALID_PARAMS", "invalid params: actor required",
         false},
        {MemoryError::rev_conflict(3, 5), "CONFLICT_REV", "rev conflict expected=3 current=5", true},
        {MemoryError::permission_denied(), "PERMISSION_DENIED", "permission denied", false},
        {MemoryError::not_found("entry_not_found"), "SESSION_NOT_FOUND", "not found: entry_not_found", false},
        {MemoryError::io("disk full"), "RUNTIME_CRASHED", "io: disk full", false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.e.code(), c.code);
        EXPECT_EQ(c.e.display(), c.display);
        EXPECT_EQ(c.e.retryable(), c.retry);
    }
}

TEST(MemoryPolicy, MatrixWithEmptyTables) {
    auto p = StaticPolicy::open();
    const auto own = *ScopeKey::make(MemoryScope::bot, "b1");
    const auto other = *ScopeKey::make(MemoryScope::bot, "b2");
    const auto group = *ScopeKey::make(MemoryScope::group, "b1");
    const auto team = *ScopeKey::make(MemoryScope::team, "");
    const std::optional<std::string> b1 = "b1", none;
    struct Case {
        std::string actor;
        std::optional<std::string> caller;
        ScopeKey key;
        bool read, write;
    };
    const Case cases[] = {
        {"user", none, own, true, true},   {"user", b1, group, true, true},
        {"user", none, team, true, true},  {"bot", b1, own, true, true},
        {"bot", b1, other, true, false},   {"bot", none, own, true, false},
        {"bot", b1, group, false, false},  {"bot", none, group, false, false},
        {"bot", b1, team, true, false},    {"bot", none, team, true, false},
        {"User", none, team, true, false}, {"User", none, group, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p->can_read(c.caller, c.actor, c.key), c.read) << c.actor << " " << c.key.lock_key();
        EXPECT_EQ(p->can_write(c.caller, c.actor, c.key), c.write) << c.actor << " " << c.key.lock_key();
    }
}

TEST(MemoryPolicy, FilledTablesFollowTheRules) {
    StaticPolicy p({"iso"}, {{"g1", {"b1"}}, {"g2", {}}});
    const std::optional<std::string> b1 = "b1", iso = "iso";
    EXPECT_TRUE(p.can_read(b1, "bot", *ScopeKey::make(MemoryScope::group, "g1")));
    EXPECT_TRUE(p.can_write(b1, "bot", *ScopeKey::make(MemoryScope::group, "g1")));
    EXPECT_FALSE(p.can_read(b1, "bot", *ScopeKey::make(MemoryScope::group, "g2")));
    EXPECT_FALSE(p.can_read(iso, "bot", *ScopeKey::make(MemoryScope::group, "g1")));
    EXPECT_FALSE(p.can_read(b1, "bot", *ScopeKey::make(MemoryScope::bot, "iso")));
    EXPECT_TRUE(p.can_read(iso, "bot", *ScopeKey::make(MemoryScope::bot, "iso")));
    EXPECT_FALSE(p.can_read(iso, "bot", *ScopeKey::make(MemoryScope::team, "")));
    EXPECT_TRUE(p.can_read(std::nullopt, "bot", *ScopeKey::make(MemoryScope::team, "")));
}

TEST(MemoryRecords, MetaBytesAndParsing) {
    EXPECT_EQ(render_meta(1), "{\n  \"rev\": 1\n}");
    EXPECT_EQ(parse_meta("{\n  \"rev\": 42\n}"), 42u);
    for (const char* bad :
         {"", "not json", "{}", "{\"rev\": -1}", "{\"rev\": \"1\"}", "{\"rev\":1,\"rev\":2}"}) {
        EXPECT_EQ(parse_meta(bad), std::nullopt) << bad;
    }
}

JournalRecord sample_record() {
    return JournalRecord{"j_1",
                         std::nullopt,
                         "ts",
                         "bot",
                         "b1",
                         "user",
                         "add",
                         "mem_x1",
                         std::nullopt,
                         std::nullopt,
                         "\xE7\x8C\xAB \"q\" [id: mem_x1; source: user; added: ts]",
                         0,
                         1};
}

TEST(MemoryRecords, JournalLineKeyOrderAndReading) {
    auto line = journal_line(sample_record());
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              "{\"id\":\"j_1\",\"batchId\":null,\"ts\":\"ts\",\"scope\":\"bot\",\"targetId\":\"b1\","
              "\"actor\":\"user\",\"op\":\"add\",\"entryId\":\"mem_x1\",\"topic\":null,\"before\":null,"
              "\"after\":\"\xE7\x8C\xAB \\\"q\\\" [id: mem_x1; source: user; added: ts]\","
              "\"revBefore\":0,\"revAfter\":1}\n");
    EXPECT_EQ(*parse_journal_line(*line), sample_record());
    // The four optional keys may be missing; unknown keys are ignored.
    auto lean = parse_journal_line(R"({"id":"j","ts":"t","scope":"team","targetId":"team","actor":"user",)"
                                   R"("op":"undo","entryId":"mem_zz","revBefore":4,"revAfter":5,"extra":1})");
    ASSERT_TRUE(lean);
    EXPECT_EQ(lean->topic, std::nullopt);
    EXPECT_EQ(lean->rev_after, 5u);
    const char* bad[] = {
        R"({"id":"j","id":"k","ts":"t","scope":"team","targetId":"team","actor":"user","op":"undo",)"
        R"("entryId":"mem_zz","revBefore":4,"revAfter":5})",
        R"({"ts":"t","scope":"team","targetId":"team","actor":"user","op":"undo","entryId":"mem_zz",)"
        R"("revBefore":4,"revAfter":5})",
        R"({"id":"j","ts":"t","scope":"team","targetId":"team","actor":"user","op":"undo")",
        // A number past the range of a double.
        R"({"id":"j","ts":"t","scope":"team","targetId":"team","actor":"user","op":"undo",)"
        R"("entryId":"mem_zz","revBefore":1e400,"revAfter":5})",
    };
    for (const char* b : bad) {
        auto r = parse_journal_line(b);
        ASSERT_FALSE(r) << b;
        EXPECT_EQ(r.error().kind(), MemoryError::Kind::InvalidParams);
    }
    // Text that is not UTF-8 cannot be journalled.
    auto broken = sample_record();
    broken.after = "\xFF";
    auto r = journal_line(broken);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), MemoryError::Kind::InvalidParams);
}

TEST(MemoryRecords, PendingRecordBytes) {
    PendingTxn t;
    t.scope = "bot";
    t.target_id = "b1";
    t.expected_rev = 0;
    t.tmp_path = "bots/b1/MEMORY.md.tmp";
    t.final_path = "bots/b1/MEMORY.md";
    t.meta_tmp_path = "bots/b1/meta.json.tmp";
    t.meta_final_path = "bots/b1/meta.json";
    t.new_body = "# Memory\n";
    t.new_rev = 1;
    t.journal = sample_record();
    t.journal.after = "a";
    t.started_at = "s";
    t.index_op = "upsert";
    auto text = render_pending(t);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n"
                     "  \"op\": \"write\",\n"
                     "  \"scope\": \"bot\",\n"
                     "  \"targetId\": \"b1\",\n"
                     "  \"topic\": null,\n"
                     "  \"expectedRev\": 0,\n"
                     "  \"tmpPath\": \"bots/b1/MEMORY.md.tmp\",\n"
                     "  \"finalPath\": \"bots/b1/MEMORY.md\",\n"
                     "  \"metaTmpPath\": \"bots/b1/meta.json.tmp\",\n"
                     "  \"metaFinalPath\": \"bots/b1/meta.json\",\n"
                     "  \"newBody\": \"# Memory\\n\",\n"
                     "  \"newRev\": 1,\n"
                     "  \"journal\": {\n"
                     "    \"id\": \"j_1\",\n"
                     "    \"batchId\": null,\n"
                     "    \"ts\": \"ts\",\n"
                     "    \"scope\": \"bot\",\n"
                     "    \"targetId\": \"b1\",\n"
                     "    \"actor\": \"user\",\n"
                     "    \"op\": \"add\",\n"
                     "    \"entryId\": \"mem_x1\",\n"
                     "    \"topic\": null,\n"
                     "    \"before\": null,\n"
                     "    \"after\": \"a\",\n"
                     "    \"revBefore\": 0,\n"
                     "    \"revAfter\": 1\n"
                     "  },\n"
                     "  \"startedAt\": \"s\",\n"
                     "  \"index_op\": \"upsert\"\n"
                     "}");
    EXPECT_EQ(*parse_pending(*text), t);
    EXPECT_FALSE(parse_pending("{}"));
    EXPECT_FALSE(parse_pending(R"({"expectedRev":-1e999})"));
}

} // namespace
} // namespace mirel_server::memory
