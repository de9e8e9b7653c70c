#pragma once

// The application's long-lived duplex connection to the engine: requests
// matched to their responses by id, notifications handed to one stream (or,
// parsed, to a handler the owner installs), and the engine's own requests
// answered through a handler the owner installs.
//
//   auto client = PersistentUDSClient::make(socketPath, logger);
//   client->connect();
//   auto pong = client->request<EmptyParams, PingResult>("runtime/ping", {});
//   auto notes = client->notifications();   // Channel<RawRpcNotification>, each line parsed once
//   client->disconnect();
//
// Every operation is a blocking call that may come from any thread. The
// client's state sits behind one private mutex that is never held while a
// request waits for its answer, while the reverse-request handler runs, or
// while a line is written; lines are written whole under a per-connection
// write lock, so concurrent requests and answers never interleave.
//
// Each connection has one reader thread. It owns the descriptor together with
// whoever is writing at that moment: the socket is closed when the last of
// them lets go, never while another thread may still read or write it, so a
// later connection can never be handed a line meant for an earlier one. A
// connection that ends (end of file, a receive error, disconnect()) fails
// every request waiting on it with RUNTIME_CRASHED and finishes its
// notification stream; reports from an ended connection never touch a newer
// one. A request waits at most Options::requestTimeout for its answer. There
// are no retries or reconnections: a lost connection is reopened only by
// another connect().

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Logging/ComponentLogger.h"
#include "Protocol/JsonCoding.h"
#include "Protocol/MirelErrorCode.h"
#include "Protocol/NDJSONCodec.h"
#include "Protocol/StreamDeltaLine.h"
#include "Seams/Channel.h"

namespace mirel {

// One engine notification as received. The reader has already parsed the
// line to tell what it is; `message` hands that parse on, so consumers read
// the params from it rather than parsing `rawLine` again. For a handler that
// takes stream deltas as they are (NotificationHandler::streamDeltas), a
// "turn.stream.delta" line in its plain form comes with `streamDelta` read
// and no `message` (null): the one line of a stream that is read without a
// document.
struct RawRpcNotification {
    QString method;
    uint64_t seq = 0;       // 0 when the line carries none
    std::string rawLine;    // the whole line, without its line feed
    nlohmann::json message; // the whole line, parsed
    std::optional<StreamDelta> streamDelta;

    friend bool operator==(const RawRpcNotification&, const RawRpcNotification&) = default;
};

using RawNotificationStream = std::shared_ptr<Channel<RawRpcNotification>>;

class PersistentUDSClient final : public std::enable_shared_from_this<PersistentUDSClient> {
public:
    // Answers one request of the engine: gets the method and the whole
    // request line, returns the bytes of the "result" value. Throwing counts
    // as a refusal.
    using ReverseRequestHandler = std::function<std::string(const QString& method, const std::string& line)>;

    struct Options {
        // The longest line the reader collects; the rest of a longer line is
        // skipped up to its line feed and logged as an invalid frame. Must
        // leave room for the codec's largest answer.
        size_t maxLineBytes = NDJSONCodec::engineMaxAnswerBytes;
        // A request sent first on every new connection, before connect()
        // returns and so before any other line; asked for at each connect
        // (nullopt: none). Its answer is read and dropped; an error answer,
        // a closed socket or no answer within greetingTimeout closes the
        // connection and connect() throws (the engine's code, else
        // runtimeCrashed).
        struct Greeting {
            QString method;
            nlohmann::json params;
        };
        std::function<std::optional<Greeting>()> greeting;
        std::chrono::milliseconds greetingTimeout{10000};
        // How long a request waits for its answer before it fails with
        // runtimeCrashed (0: no limit).
        std::chrono::milliseconds requestTimeout{30000};
    };

    static std::shared_ptr<PersistentUDSClient> make(QString socketPath, std::shared_ptr<LogSink> logger);
    static std::shared_ptr<PersistentUDSClient> make(QString socketPath, std::shared_ptr<LogSink> logger,
                                                     Options options);
    ~PersistentUDSClient();
    PersistentUDSClient(const PersistentUDSClient&) = delete;
    PersistentUDSClient& operator=(const PersistentUDSClient&) = delete;

    const QString& socketPath() const { return socketPath_; }
    const NDJSONCodec& codec() const { return codec_; }

    // Opens the connection and starts its reader; does nothing while
    // connected. Throws MirelError: invalidParams for a path of 104 bytes or
    // more, runtimeCrashed when the socket cannot be made or reached.
    void connect();
    bool isConnected() const;

    // Sends one request and blocks until its response arrives; returns the
    // decoded "result". Throws MirelError: runtimeCrashed when not connected,
    // when the line cannot be written, when the connection ends first or when
    // no answer came within Options::requestTimeout;
    // invalidProtocolFrame for an answer that does not read (or has neither
    // result nor error); the engine's code for an error response.
    template <JsonEncodable P, JsonDecodable R> R request(const QString& method, const P& params) {
        return resultOf<R>(codec_, method, requestLine(method, encodeJson(params)));
    }

    // The decoded "result" of the response line to `method`, or the error
    // request() throws for that line. For callers that read the usual line
    // their own way and leave every other line to this.
    template <JsonDecodable R>
    static R resultOf(const NDJSONCodec& codec, const QString& method, std::string_view line) {
        auto response = codec.decodeResponse<R>(line);
        if (response.error) {
            // The engine's own message travels along, so a refusal can be
            // shown as the engine worded it.
            throw MirelError(response.error->code,
                             "engine answered " + method.toStdString() +
                                 " with an error: " + response.error->message.toStdString());
        }
        if (!response.result) {
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "response without result or error");
        }
        return std::move(*response.result);
    }

    // The raw response line of one request (without its line feed), for
    // callers that decode it themselves. Same failures as request(), less
    // the decoding ones.
    std::string requestLine(const QString& method, const nlohmann::json& params);

    // Installs or replaces the handler for reverse requests whose handling
    // starts afterwards. Without one, every reverse request is refused. The
    // handler runs off the reader, on a thread of its own for each request,
    // and may take its time: the reader meanwhile handles the lines that
    // follow the request (a later request included), and each answer is
    // written when its handler returns.
    void setReverseRequestHandler(ReverseRequestHandler handler);

    // Takes the notifications of every connection in place of the stream:
    // `notification` runs on the connection's reader thread, one at a time
    // in the order of the lines, and the reader handles no further line until
    // it returns (so it must not wait); `ended` runs once when that
    // connection has ended. Connections are told apart by a serial number
    // that grows with each connect(). Handing the parsed line on where it was
    // parsed spares a thread hop per notification and lets the parse be
    // freed on the thread that made it. An empty handler (no `notification`)
    // gives the notifications back to the stream.
    struct NotificationHandler {
        std::function<void(uint64_t connection, RawRpcNotification&& note)> notification;
        std::function<void(uint64_t connection)> ended;
        // Runs once, right after `ended`, when the connection ended without
        // a disconnect() of this side: the engine closed it, or it failed.
        std::function<void(uint64_t connection)> lost;
        // Stream deltas in their plain form come with `streamDelta` read
        // instead of `message`.
        bool streamDeltas = false;
        // When set, takes the place of `notification`: the notifications that
        // came in one read of the socket, in order, handed over together (a
        // fast stream then costs one hand-over per read, not per line). Any
        // other line of that read (an answer, a request of the engine) is
        // handled after the notifications before it have been handed over,
        // and before those after it.
        std::function<void(uint64_t connection, std::vector<RawRpcNotification>& notes)> notifications;
    };
    void setNotificationHandler(NotificationHandler handler);
    // The serial of the current (or most recent) connection; 0 before the
    // first.
    uint64_t connectionSerial() const;

    // The notification stream of the current (or most recent) connection. It
    // is finished when that connection ends; the next connect() then starts
    // a new one.
    RawNotificationStream notifications() const;

    // Closes an open connection: waiting requests fail with runtimeCrashed
    // and the notification stream is finished. Does nothing when not
    // connected.
    void disconnect();

    // The answer line to a reverse request with this id and result text.
    static std::string reverseAnswerLine(const QString& id, std::string_view resultBytes);

private:
    struct Connection;
    using Pending = std::promise<std::string>;

    PersistentUDSClient(QString socketPath, std::shared_ptr<LogSink> logger, Options options);

    void greet(int fd, const Options::Greeting& greeting);
    static void readLoop(std::shared_ptr<PersistentUDSClient> self, std::shared_ptr<Connection> conn);
    // Notification lines join `notes`; any other line is handled at once,
    // after `notes` has been delivered.
    void handleIncomingLine(const std::shared_ptr<Connection>& conn, std::string line,
                            std::vector<RawRpcNotification>& notes);
    void deliverNotifications(const std::shared_ptr<Connection>& conn,
                              std::vector<RawRpcNotification>& notes);
    void deliverResponse(const std::shared_ptr<Connection>& conn, const QString& id, std::string line);
    void handleReverseRequest(const std::shared_ptr<Connection>& conn, const QString& method,
                              const QString& id, const std::string& line);
    void handleEOF(const std::shared_ptr<Connection>& conn);
    // `lost`: the connection ended without a disconnect().
    void tellEnded(uint64_t serial, bool lost);
    static void failAll(std::map<QString, std::shared_ptr<Pending>>& taken);
    static bool writeAll(Connection& conn, std::string_view bytes);
    QString socketName() const;

    const QString socketPath_;
    const ComponentLogger log_;
    const NDJSONCodec codec_;
    const Options options_;

    std::mutex connectLock_; // one connect() at a time; never taken by the reader
    mutable std::mutex lock_;
    std::shared_ptr<Connection> current_;
    uint64_t nextId_ = 0;
    std::map<QString, std::shared_ptr<Pending>> pending_;
    ReverseRequestHandler reverseHandler_;
    std::shared_ptr<const NotificationHandler> notificationHandler_;
    std::atomic<bool> streamDeltas_ = false; // the handler's wish, read by the reader without the lock
    uint64_t connectionSerial_ = 0;
    RawNotificationStream stream_;
};

} // namespace mirel
