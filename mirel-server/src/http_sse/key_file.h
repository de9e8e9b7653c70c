#pragma once

// The provider key file, ".credentials.yaml": where it lies and the entries
// of its "refs:" section.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirel_server::http_sse {

// The value of `name` in the "refs:" section of a provider key file.
std::optional<std::string> parse_qex_credentials_yaml(std::string_view text, std::string_view name);
// The folder of the provider key file: QEX_HOME, else MIREL_QEX_HOME, else
// ~/.qex (a blank value means ~/.qex).
std::filesystem::path key_file_folder();
// The entry `name` of ".credentials.yaml" in `folder` (key_file_folder()
// when none is given); nullopt when the file or the entry is missing.
std::optional<std::string> key_from_file(std::string_view name,
                                         const std::optional<std::filesystem::path>& folder = std::nullopt);

} // namespace mirel_server::http_sse
