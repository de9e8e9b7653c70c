#include "Transport/PersistentUDSClient.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <QStringDecoder>

#include "Protocol/RpcIncoming.h"
#include "Protocol/RpcMethods.h"
#include "Transport/UnixSocket.h"

namespace mirel {

// One open socket. Whoever holds it may use the descriptor; it is closed when
// the last holder (the reader, a writer in the middle of a line, or the
// client while the connection is current) lets go.
struct PersistentUDSClient::Connection {
    Connection(int fd, uint64_t serial) : fd(fd), serial(serial) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int fd;
    const uint64_t serial;
    std::mutex writeLock; // one line at a time on this socket
};

namespace {

const QString kDenyResult = QStringLiteral(R"({"decision":"deny"})");

bool isValidUtf8(std::string_view bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

} // namespace

std::shared_ptr<PersistentUDSClient> PersistentUDSClient::make(QString socketPath,
                                                               std::shared_ptr<LogSink> logger) {
    return make(std::move(socketPath), std::move(logger), Options{});
}

std::shared_ptr<PersistentUDSClient>
PersistentUDSClient::make(QString socketPath, std::shared_ptr<LogSink> logger, Options options) {
    return std::shared_ptr<PersistentUDSClient>(
        new PersistentUDSClient(std::move(socketPath), std::move(logger), options));
}

PersistentUDSClient::PersistentUDSClient(QString socketPath, std::shared_ptr<LogSink> logger, Options options)
    : socketPath_(std::move(socketPath)), log_(logger, QStringLiteral("uds.duplex")),
      codec_(logger, NDJSONCodec::defaultMaxFrameBytes, NDJSONCodec::engineMaxAnswerBytes), options_(options),
      stream_(std::make_shared<Channel<RawRpcNotification>>()) {}

// The reader keeps the client alive while its connection is open, so by the
// time this runs no connection is current and nobody waits.
PersistentUDSClient::~PersistentUDSClient() = default;

QString PersistentUDSClient::socketName() const {
    const qsizetype slash = socketPath_.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? socketPath_ : socketPath_.mid(slash + 1);
}

bool PersistentUDSClient::isConnected() const {
    std::lock_guard lock(lock_);
    return current_ != nullptr;
}

void PersistentUDSClient::connect() {
    std::lock_guard serial(connectLock_);
    if (isConnected()) {
        return;
    }
    // Throws invalidParams / runtimeCrashed; nothing is logged for a failure.
    const int fd = UnixSocket::connect(socketPath_);
    if (options_.greeting) {
        try {
            if (const std::optional<Options::Greeting> greeting = options_.greeting()) {
                greet(fd, *greeting);
            }
        } catch (const MirelError&) {
            ::close(fd);
            throw;
        } catch (...) {
            ::close(fd);
            throw MirelError(MirelErrorCode::invalidProtocolFrame, "the greeting's answer does not read");
        }
    }
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(lock_);
        conn = std::make_shared<Connection>(fd, ++connectionSerial_);
        current_ = conn;
        if (stream_->isClosed()) {
            stream_ = std::make_shared<Channel<RawRpcNotification>>();
        }
    }
    log_.info(QStringLiteral("connected"), {{QStringLiteral("socket"), socketName()}});
    try {
        std::thread(&PersistentUDSClient::readLoop, shared_from_this(), conn).detach();
    } catch (const std::system_error&) {
        // No reader, no connection: undo it as an end of file would.
        ::shutdown(conn->fd, SHUT_RDWR);
        handleEOF(conn);
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot start the connection's reader");
    }
}

// Runs before the reader exists: the answer is read here a byte at a time,
// so nothing after its line feed is taken from the reader.
void PersistentUDSClient::greet(int fd, const Options::Greeting& greeting) {
    QString id;
    {
        std::lock_guard lock(lock_);
        id = RpcIds::persistent(++nextId_);
    }
    nlohmann::json envelope = nlohmann::json::object();
    envelope["jsonrpc"] = kJsonRpcVersion;
    envelope["id"] = id;
    envelope["method"] = greeting.method;
    envelope["params"] = greeting.params;
    if (!UnixSocket::sendAll(fd, codec_.encodeLine(envelope))) {
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot write the greeting");
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.greetingTimeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            throw MirelError(MirelErrorCode::runtimeCrashed, "no answer to the greeting");
        }
        char c = 0;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw MirelError(MirelErrorCode::runtimeCrashed, "connection closed during the greeting");
        }
        if (c != '\n') {
            if (line.size() >= options_.maxLineBytes) {
                throw MirelError(MirelErrorCode::invalidProtocolFrame, "greeting answer too long");
            }
            line.push_back(c);
            continue;
        }
        const nlohmann::json parsed = NDJSONCodec::parseJsonLine(line); // JsonReadError: not JSON
        if (!parsed.is_object() || parsed.contains("method") || !parsed.contains("id")) {
            line.clear(); // not an answer (a notification): wait for it
            continue;
        }
        const auto response = codec_.decodeResponse<nlohmann::json>(line);
        if (response.id != id) {
            line.clear();
            continue;
        }
        if (response.error) {
            throw MirelError(response.error->code,
                             "engine answered " + greeting.method.toStdString() + " with an error");
        }
        return;
    }
}

std::string PersistentUDSClient::requestLine(const QString& method, const nlohmann::json& params) {
    std::shared_ptr<Connection> conn;
    std::shared_ptr<Pending> slot;
    QString id;
    std::string line;
    {
        std::lock_guard lock(lock_);
        if (!current_) {
            throw MirelError(MirelErrorCode::runtimeCrashed, "not connected");
        }
        id = RpcIds::persistent(++nextId_);
        nlohmann::json envelope = nlohmann::json::object();
        envelope["jsonrpc"] = kJsonRpcVersion;
        envelope["id"] = id;
        envelope["method"] = method;
        envelope["params"] = params;
        line = codec_.encodeLine(envelope); // invalidProtocolFrame: nothing sent, nothing pending
        slot = std::make_shared<Pending>();
        pending_.emplace(id, slot);
        conn = current_;
    }
    auto answer = slot->get_future();
    if (!writeAll(*conn, line)) {
        std::lock_guard lock(lock_);
        pending_.erase(id);
        throw MirelError(MirelErrorCode::runtimeCrashed, "cannot write the request");
    }
    conn.reset();
    // The engine answers most requests within a few tens of microseconds:
    // looking for the answer for up to 0.3 ms before going to sleep spares
    // the waking of this thread, a good part of a round trip.
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < spinUntil) {
        std::this_thread::yield();
    }
    // An engine that never answers (hung, or answering under other ids) must
    // not hold its caller for ever: past the deadline the request is given
    // up, and an answer that comes later is dropped as one nobody waits for.
    if (options_.requestTimeout.count() > 0 &&
        answer.wait_for(options_.requestTimeout) != std::future_status::ready) {
        bool givenUp = false;
        {
            std::lock_guard lock(lock_);
            givenUp = pending_.erase(id) > 0;
        }
        if (givenUp) {
            log_.warn(QStringLiteral("request.timed_out"),
                      {{QStringLiteral("method"), method},
                       {QStringLiteral("ms"), QString::number(options_.requestTimeout.count())}});
            throw MirelError(MirelErrorCode::runtimeCrashed,
                             "no answer to " + method.toStdString() + " in time");
        }
        // Taken by the reader meanwhile: its answer is on its way.
    }
    return answer.get();
}

bool PersistentUDSClient::writeAll(Connection& conn, std::string_view bytes) {
    std::lock_guard lock(conn.writeLock);
    return UnixSocket::sendAll(conn.fd, bytes);
}

void PersistentUDSClient::setReverseRequestHandler(ReverseRequestHandler handler) {
    std::lock_guard lock(lock_);
    reverseHandler_ = std::move(handler);
}

void PersistentUDSClient::setNotificationHandler(NotificationHandler handler) {
    std::lock_guard lock(lock_);
    if (handler.notification || handler.notifications) {
        streamDeltas_ = handler.streamDeltas;
        notificationHandler_ = std::make_shared<const NotificationHandler>(std::move(handler));
    } else {
        streamDeltas_ = false;
        notificationHandler_.reset();
    }
}

uint64_t PersistentUDSClient::connectionSerial() const {
    std::lock_guard lock(lock_);
    return connectionSerial_;
}

void PersistentUDSClient::tellEnded(uint64_t serial, bool lost) {
    std::shared_ptr<const NotificationHandler> handler;
    {
        std::lock_guard lock(lock_);
        handler = notificationHandler_;
    }
    if (handler && handler->ended) {
        handler->ended(serial);
    }
    if (lost && handler && handler->lost) {
        handler->lost(serial);
    }
}

RawNotificationStream PersistentUDSClient::notifications() const {
    std::lock_guard lock(lock_);
    return stream_;
}

void PersistentUDSClient::disconnect() {
    std::map<QString, std::shared_ptr<Pending>> taken;
    uint64_t serial = 0;
    {
        std::lock_guard lock(lock_);
        if (!current_) {
            return;
        }
        // Wakes the reader and any writer; the descriptor itself is closed
        // once they have let go of it.
        ::shutdown(current_->fd, SHUT_RDWR);
        serial = current_->serial;
        current_.reset();
        taken.swap(pending_);
        stream_->close();
    }
    failAll(taken);
    log_.warn(QStringLiteral("disconnected"), {{QStringLiteral("socket"), socketName()}});
    tellEnded(serial, false);
}

void PersistentUDSClient::failAll(std::map<QString, std::shared_ptr<Pending>>& taken) {
    for (auto& [id, slot] : taken) {
        slot->set_exception(
            std::make_exception_ptr(MirelError(MirelErrorCode::runtimeCrashed, "connection ended")));
    }
    taken.clear();
}

void PersistentUDSClient::handleEOF(const std::shared_ptr<Connection>& conn) {
    std::map<QString, std::shared_ptr<Pending>> taken;
    {
        std::lock_guard lock(lock_);
        if (current_ != conn) {
            return; // already closed by disconnect(), perhaps replaced since
        }
        current_.reset();
        taken.swap(pending_);
        stream_->close();
    }
    log_.warn(QStringLiteral("disconnected"), {{QStringLiteral("socket"), socketName()}});
    failAll(taken);
    tellEnded(conn->serial, true);
}

void PersistentUDSClient::readLoop(std::shared_ptr<PersistentUDSClient> self,
                                   std::shared_ptr<Connection> conn) {
    std::string pending;
    bool skipping = false; // inside a line longer than maxLineBytes
    size_t skipped = 0;
    // Room for some hundreds of stream lines per wake-up: a fast stream is
    // read in a few large pieces instead of one system call per 4 KB.
    constexpr size_t kAreaBytes = 256u * 1024u;
    const std::unique_ptr<char[]> buffer(new char[kAreaBytes]);
    char* const area = buffer.get();
    // The notifications of one read, handed over together once the read's
    // lines are through (or sooner, see handleIncomingLine).
    std::vector<RawRpcNotification> notes;
    for (;;) {
        if (!notes.empty()) {
            self->deliverNotifications(conn, notes);
        }
        const ssize_t n = ::recv(conn->fd, area, kAreaBytes, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        size_t from = 0;
        const size_t got = static_cast<size_t>(n);
        while (from < got) {
            const void* found = std::memchr(area + from, '\n', got - from);
            const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - area) : got;
            const size_t piece = end - from;
            if (skipping) {
                skipped += piece;
            } else if (pending.size() + piece > self->options_.maxLineBytes) {
                skipping = true;
                skipped = pending.size() + piece;
                pending.clear();
                pending.shrink_to_fit();
            } else {
                pending.append(area + from, piece);
            }
            if (!found) {
                break;
            }
            from = end + 1;
            if (skipping) {
                self->log_.error(QStringLiteral("frame.invalid"),
                                 {{QStringLiteral("frameBytes"), QString::number(skipped)}});
                skipping = false;
                skipped = 0;
            } else if (!pending.empty()) {
                self->handleIncomingLine(conn, std::move(pending), notes);
                pending = std::string();
            }
        }
    }
    if (!notes.empty()) {
        self->deliverNotifications(conn, notes);
    }
    // Bytes after the last line feed are dropped with the connection.
    self->handleEOF(conn);
}

void PersistentUDSClient::handleIncomingLine(const std::shared_ptr<Connection>& conn, std::string line,
                                             std::vector<RawRpcNotification>& notes) {
    // Enough to keep one hand-over from holding a turn's first text back.
    constexpr size_t kMostNotes = 512;
    if (streamDeltas_.load(std::memory_order_relaxed)) {
        if (std::optional<StreamDelta> delta = readStreamDeltaLine(line)) {
            static const QString method = QString::fromLatin1(RpcNotifications::turnStreamDelta);
            const uint64_t seq = delta->seq;
            notes.push_back(
                RawRpcNotification{method, seq, std::move(line), nlohmann::json(), std::move(delta)});
            if (notes.size() >= kMostNotes) {
                deliverNotifications(conn, notes);
            }
            return;
        }
    }
    // An answer or a request of the engine is handled after the
    // notifications before it.
    auto deliverNotes = [&] {
        if (!notes.empty()) {
            deliverNotifications(conn, notes);
        }
    };
    // An answer to one of our requests (a roster of a thousand bots, say)
    // goes to its requester unread: the requester reads it whole anyway.
    if (std::optional<QString> id = plainResponseId(line)) {
        deliverNotes();
        deliverResponse(conn, *id, std::move(line));
        return;
    }
    RpcIncoming incoming;
    try {
        incoming = classifyIncomingLine(line);
    } catch (const MirelError&) {
        log_.error(QStringLiteral("frame.invalid"),
                   {{QStringLiteral("frameBytes"), QString::number(line.size())}});
        return;
    }
    switch (incoming.kind) {
    case RpcIncomingKind::request:
        deliverNotes();
        handleReverseRequest(conn, incoming.method, incoming.id, line);
        return;
    case RpcIncomingKind::response:
        deliverNotes();
        deliverResponse(conn, incoming.id, std::move(line));
        return;
    case RpcIncomingKind::notification:
        notes.push_back(RawRpcNotification{incoming.method, incoming.seq, std::move(line),
                                           std::move(incoming.message), std::nullopt});
        return;
    case RpcIncomingKind::ignored:
        return;
    }
}

void PersistentUDSClient::deliverResponse(const std::shared_ptr<Connection>& conn, const QString& id,
                                          std::string line) {
    std::shared_ptr<Pending> slot;
    {
        std::lock_guard lock(lock_);
        if (current_ != conn) {
            return; // its request has already failed with the connection
        }
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            return;
        }
        slot = std::move(it->second);
        pending_.erase(it);
    }
    slot->set_value(std::move(line));
}

void PersistentUDSClient::deliverNotifications(const std::shared_ptr<Connection>& conn,
                                               std::vector<RawRpcNotification>& notes) {
    RawNotificationStream stream;
    std::shared_ptr<const NotificationHandler> handler;
    {
        std::lock_guard lock(lock_);
        if (current_ != conn) {
            notes.clear();
            return; // the stream of this connection has already ended
        }
        stream = stream_;
        handler = notificationHandler_;
    }
    if (handler && handler->notifications) {
        handler->notifications(conn->serial, notes);
    } else if (handler) {
        for (RawRpcNotification& note : notes) {
            handler->notification(conn->serial, std::move(note));
        }
    } else {
        for (RawRpcNotification& note : notes) {
            if (note.streamDelta) {
                // The handler that wanted deltas unread has gone meanwhile:
                // the stream gets the line as every consumer of it reads it.
                note.message = NDJSONCodec::parseJsonLine(note.rawLine);
                note.streamDelta.reset();
            }
            stream->send(std::move(note));
        }
    }
    notes.clear();
}

void PersistentUDSClient::handleReverseRequest(const std::shared_ptr<Connection>& conn, const QString& method,
                                               const QString& id, const std::string& line) {
    ReverseRequestHandler handler;
    {
        std::lock_guard lock(lock_);
        handler = reverseHandler_;
    }
    // The handler may wait a long time (for the user's decision on an
    // approval), so it runs on a thread of its own and the reader goes on
    // with the lines after the request: the other turns of the connection
    // keep streaming, the answers to requests sent meanwhile arrive, and a
    // question of another turn is put while the first still waits. The
    // thread holds the connection, so its socket stays open until the answer
    // is written (a write to a connection that has ended fails, and is not
    // reported).
    auto answer = [self = shared_from_this(), conn, handler = std::move(handler), method, id, line] {
        std::string result = kDenyResult.toStdString();
        if (handler) {
            try {
                std::string bytes = handler(method, line);
                result = isValidUtf8(bytes) ? std::move(bytes) : std::string("{}");
            } catch (...) {
                result = kDenyResult.toStdString();
            }
        }
        (void)writeAll(*conn, reverseAnswerLine(id, result));
        self->log_.info(QStringLiteral("reverse_request.handled"),
                        {{QStringLiteral("method"), method}, {QStringLiteral("rpcId"), id}});
    };
    try {
        std::thread(answer).detach();
    } catch (const std::system_error&) {
        // No thread to be had: answered here, as the request waits for it.
        answer();
    }
}

std::string PersistentUDSClient::reverseAnswerLine(const QString& id, std::string_view resultBytes) {
    std::string out = R"({"jsonrpc":"2.0","id":)";
    out += nlohmann::json(id.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += R"(,"result":)";
    out.append(resultBytes);
    out += "}\n";
    return out;
}

} // namespace mirel
