#include "http_sse/key_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

std::optional<std::string> parse_qex_credentials_yaml(std::string_view content, std::string_view name) {
    if (name.empty())
        return std::nullopt;
    bool in_section = false;
    size_t start = 0;
    while (start <= content.size()) {
        size_t nl = content.find('\n', start);
        std::string_view line;
        if (nl == std::string_view::npos) {
            line = content.substr(start);
        } else {
            line = content.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
        }
        start = nl == std::string_view::npos ? content.size() + 1 : nl + 1;

        std::string_view t = text::trim_end(line);
        if (t == "refs:" || (t.starts_with("refs:") && text::trim(t.substr(5)).starts_with("#"))) {
            in_section = true;
            continue;
        }
        if (!in_section)
            continue;
        if (!line.empty() && line[0] != '#' && text::trim_start(line).size() == line.size()) {
            // A line starting in the first column ends the section.
            in_section = false;
            continue;
        }
        std::string_view trimmed = text::trim(line);
        size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        if (text::trim(trimmed.substr(0, colon)) != name)
            continue;
        std::string_view value = text::trim(trimmed.substr(colon + 1));
        if (value.empty() || value[0] == '#')
            return std::nullopt;
        if (text::scalar_count(value) > 1 && (value[0] == '"' || value[0] == '\'') &&
            value.back() == value[0]) {
            std::string_view inside = text::trim(value.substr(1, value.size() - 2));
            if (inside.empty())
                return std::nullopt;
            return std::string(inside);
        }
        return std::string(value);
    }
    return std::nullopt;
}

std::filesystem::path key_file_folder() {
    const char* home_raw = std::getenv("HOME");
    std::string home = home_raw ? home_raw : ".";
    std::filesystem::path home_qex = std::filesystem::path(home) / ".qex";
    if (auto q = process_env("QEX_HOME"))
        return text::is_blank(*q) ? home_qex : std::filesystem::path(std::string(text::trim(*q)));
    if (auto m = process_env("MIREL_QEX_HOME"))
        return text::is_blank(*m) ? home_qex : std::filesystem::path(std::string(text::trim(*m)));
    return home_qex;
}

std::optional<std::string> key_from_file(std::string_view name,
                                         const std::optional<std::filesystem::path>& folder) {
    std::ifstream in((folder ? *folder : key_file_folder()) / ".credentials.yaml", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string content = ss.str();
    if (!text::is_valid_utf8(content))
        return std::nullopt;
    return parse_qex_credentials_yaml(content, name);
}

} // namespace mirel_server::http_sse
