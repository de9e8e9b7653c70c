#include "memory/entry.h"

#include "text/text_util.h"

namespace mirel_server::memory {

using text::trim;
using text::trim_start;

const char* scope_word(MemoryScope scope) {
    switch (scope) {
    case MemoryScope::bot:
        return "bot";
    case MemoryScope::group:
        return "group";
    case MemoryScope::team:
        return "team";
    }
    return "team";
}

std::expected<MemoryScope, MemoryError> parse_scope(std::string_view word) {
    if (word == "bot") {
        return MemoryScope::bot;
    }
    if (word == "group") {
        return MemoryScope::group;
    }
    if (word == "team") {
        return MemoryScope::team;
    }
    return std::unexpected(MemoryError::invalid_params("scope=" + std::string(word)));
}

std::expected<std::string, MemoryError> validate_target_id(std::string_view text) {
    auto refuse = [&] {
        return std::unexpected(MemoryError::invalid_params("targetId=" + std::string(text)));
    };
    if (text.empty() || text == "." || text == "..") {
        return refuse();
    }
    if (text.size() > kMaxTargetIdBytes) {
        return std::unexpected(MemoryError::invalid_params("targetId is longer than " +
                                                           std::to_string(kMaxTargetIdBytes) + " bytes"));
    }
    for (unsigned char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) {
            return refuse();
        }
    }
    return std::string(text);
}

std::expected<void, MemoryError> check_entry_text(std::string_view text) {
    // A text of no more bytes than the bound holds no more characters:
    // only a longer one is counted.
    const std::string_view t = text::trim(text);
    if (t.size() > kMaxEntryTextChars && text::scalar_count(t) > kMaxEntryTextChars) {
        return std::unexpected(MemoryError::invalid_params(
            "text is longer than " + std::to_string(kMaxEntryTextChars) + " characters"));
    }
    return {};
}

std::expected<ScopeKey, MemoryError> ScopeKey::make(MemoryScope scope, std::string_view target) {
    if (scope == MemoryScope::team) {
        return ScopeKey{MemoryScope::team, "team"};
    }
    auto id = validate_target_id(target);
    if (!id) {
        return std::unexpected(id.error());
    }
    return ScopeKey{scope, std::move(*id)};
}

std::string ScopeKey::dir_rel() const {
    switch (scope) {
    case MemoryScope::bot:
        return "bots/" + target_id;
    case MemoryScope::group:
        return "groups/" + target_id;
    case MemoryScope::team:
        return "team";
    }
    return "team";
}

std::string ScopeKey::lock_key() const {
    return std::string(scope_word(scope)) + ":" + target_id;
}

bool is_known_source(std::string_view source) {
    for (const char* known : kKnownSources) {
        if (source == known) {
            return true;
        }
    }
    return false;
}

std::string MemoryEntry::to_line() const {
    std::string line(trim(text));
    line += " [id: ";
    line += id;
    line += "; source: ";
    line += source;
    line += "; added: ";
    line += added;
    line += "]";
    return line;
}

std::expected<MemoryEntry, MemoryError> parse_entry_line(std::string_view line) {
    auto fail = [](const char* why) { return std::unexpected(MemoryError::invalid_params(why)); };
    std::string_view t = trim(line);
    size_t at = t.rfind("[id:");
    if (at == std::string_view::npos) {
        return fail("missing [id:] metadata");
    }
    if (t.empty() || t.back() != ']') {
        return fail("metadata not closed");
    }
    std::string_view body = trim(t.substr(0, at));
    if (body.empty()) {
        return fail("empty entry text");
    }
    // Between the "[" of "[id:" and the closing "]".
    std::string_view meta = t.substr(at + 1, t.size() - at - 2);
    std::optional<std::string_view> id, source, added;
    size_t pos = 0;
    while (true) {
        size_t semi = meta.find(';', pos);
        std::string_view piece =
            trim(meta.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
        auto take = [&](std::string_view key, std::optional<std::string_view>& slot) {
            if (piece.starts_with(key)) {
                slot = trim(piece.substr(key.size()));
                return true;
            }
            return false;
        };
        take("id:", id) || take("source:", source) || take("added:", added);
        if (semi == std::string_view::npos) {
            break;
        }
        pos = semi + 1;
    }
    if (!id) {
        return fail("missing id");
    }
    if (!source) {
        return fail("missing source");
    }
    if (!added) {
        return fail("missing added");
    }
    if (id->size() < 6 || !id->starts_with("mem_")) {
        return std::unexpected(MemoryError::invalid_params("id=" + std::string(*id)));
    }
    return MemoryEntry{std::string(*id), std::string(*source), std::string(*added), std::string(body)};
}

namespace {

std::optional<std::string> topic_of_line(std::string_view line) {
    std::string_view t = trim(line);
    if (t.size() < 4 || !t.starts_with("[[") || !t.ends_with("]]")) {
        return std::nullopt;
    }
    std::string_view name = trim(t.substr(2, t.size() - 4));
    if (name.empty() || name.find('/') != std::string_view::npos || name == "..") {
        return std::nullopt;
    }
    return std::string(name);
}

} // namespace

ParsedDocument parse_document(std::string_view text) {
    ParsedDocument doc;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        std::string_view raw;
        if (lf == std::string_view::npos) {
            raw = text.substr(pos);
            pos = text.size();
        } else {
            raw = text.substr(pos, lf - pos);
            if (!raw.empty() && raw.back() == '\r') {
                raw.remove_suffix(1);
            }
            pos = lf + 1;
        }
        if (auto name = topic_of_line(raw)) {
            doc.lines.push_back(Line::topic(std::move(*name)));
            continue;
        }
        if (trim(raw).empty() || trim_start(raw).starts_with("#")) {
            doc.lines.push_back(Line::other(std::string(raw)));
            continue;
        }
        auto entry = parse_entry_line(raw);
        if (!entry) {
            doc.lines.push_back(Line::other(std::string(raw)));
            continue;
        }
        if (!is_known_source(entry->source)) {
            doc.unknown_sources.push_back(entry->source);
        }
        doc.lines.push_back(Line::of_entry(std::move(*entry)));
    }
    return doc;
}

std::string render_document(const std::vector<Line>& lines) {
    if (lines.empty()) {
        return "# Memory\n";
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        switch (line.kind) {
        case Line::Kind::Topic:
            out += "[[";
            out += line.text;
            out += "]]";
            break;
        case Line::Kind::Entry:
            out += line.entry.to_line();
            break;
        case Line::Kind::Other:
            out += line.text;
            break;
        }
        bool last = i + 1 == lines.size();
        if (!last || out.empty() || out.back() != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::vector<MemoryEntry> entries_of(const std::vector<Line>& lines) {
    std::vector<MemoryEntry> out;
    for (const Line& line : lines) {
        if (line.kind == Line::Kind::Entry) {
            out.push_back(line.entry);
        }
    }
    return out;
}

std::vector<std::string> topics_of(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const Line& line : lines) {
        if (line.kind == Line::Kind::Topic) {
            out.push_back(line.text);
        }
    }
    return out;
}

} // namespace mirel_server::memory
