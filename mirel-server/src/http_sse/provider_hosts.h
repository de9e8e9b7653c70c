#pragma once

// Where each provider key may go: the key names of the provider catalogue,
// each with the address of its provider's own API. A client that has not
// proved it is the application that started the engine may only send a
// catalogue key to its own provider (and name no other variable as a key).

#include <optional>
#include <string>
#include <string_view>

namespace mirel_server::http_sse {

// The scheme, host and port of an http(s) address, lower-case, the port
// filled in from the scheme when absent. Nullopt for anything else and for
// an authority a client could use to disguise its host (user information,
// back-slashes, characters outside host names).
struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;
    bool operator==(const Origin&) const = default;
};
std::optional<Origin> url_origin(std::string_view url);

// The origin of the provider whose catalogue key name is `key_name`;
// nullopt when the catalogue knows no such key name.
std::optional<Origin> provider_origin_of_key(std::string_view key_name);

// True for an origin on this machine (a loopback address or "localhost"):
// anything running here, any process of any user, may listen there.
bool is_loopback(const Origin& origin);

// True when `url` lies on the origin of some catalogue provider.
bool is_provider_url(std::string_view url);

} // namespace mirel_server::http_sse
