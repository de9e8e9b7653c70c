#pragma once

// The read loop of one connection: newline-delimited JSON-RPC in, within
// the line budgets below, each request line handed to the dispatcher and
// each answer to one of the engine's own requests to its waiting caller.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rpc/envelope.h"
#include "rpc/reply.h"
#include "rpc/services.h"

namespace mirel_server::rpc {

// Longest request line a connection buffers; a longer one is answered with
// an error and skipped up to its line feed.
inline constexpr size_t kMaxLineBytes = 16u * 1024 * 1024;

// What all connections together may buffer of lines not yet complete. A
// connection whose line would take more is answered with an error and
// closed, so that many slow or hostile clients cannot exhaust memory. The
// application's own (proven) connection is not counted.
inline constexpr size_t kMaxBufferedLineBytes = 64u * 1024 * 1024;
// Of that, what is kept for the first kSmallLineBytes of every line: long
// lines share the rest, so however many of them are held unfinished, a
// short request still finds room.
inline constexpr size_t kMaxBufferedShortLineBytes = 16u * 1024 * 1024;
inline constexpr size_t kSmallLineBytes = 64u * 1024;

// Longest last line without a line feed that is still served when its
// client stops sending; a longer one is dropped unparsed (parsing it would
// cost several times its size for a request that was never finished).
inline constexpr size_t kMaxUnfinishedLineBytes = 1024u * 1024;

// One accepted connection being served. `fd` stays owned by the caller;
// the writer works on a duplicate. `on_first_line`, when given, is called
// once, just before the connection's first complete line is served.
class ConnectionReader {
public:
    static std::expected<ConnectionReader, std::string> open(int fd, std::shared_ptr<const Services> services,
                                                             std::function<void()> on_first_line = {});
    ConnectionReader(ConnectionReader&&) noexcept;
    ConnectionReader& operator=(ConnectionReader&&) noexcept;
    ~ConnectionReader();

    // Serves the connection until end of input, a read or write error, or
    // the answer to runtime/shutdown.
    std::expected<void, std::string> run();

private:
    struct State;
    explicit ConnectionReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Serves one accepted connection until end of input, a read or write error,
// or the answer to runtime/shutdown. `fd` stays owned by the caller; the
// writer works on a duplicate. `on_first_line`, when given, is called once,
// just before the connection's first complete line is served.
std::expected<void, std::string> handle_connection(int fd, std::shared_ptr<const Services> services,
                                                   std::function<void()> on_first_line = {});

} // namespace mirel_server::rpc
