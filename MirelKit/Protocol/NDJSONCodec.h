#pragma once

// The application's writer of request lines and reader of response lines.
// Holds no connection and no mutable state: one codec may be used from any
// thread at once. Every failure it detects itself is INVALID_PROTOCOL_FRAME,
// logged as ERROR "uds.codec" "frame.invalid" with the byte count concerned.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/JsonCoding.h"
#include "Protocol/JsonReader.h"
#include "Protocol/MirelErrorCode.h"
#include "Protocol/RpcEnvelope.h"
#include "Seams/LogEvent.h"

namespace mirel {

class NDJSONCodec {
public:
    static constexpr int64_t defaultMaxFrameBytes = 4'194'304;
    // The longest answer line the engine may send: its roster list fills at
    // most the 64 MiB roster file the engine keeps, and the answer's
    // envelope goes around it. The readers of engine answers make their
    // codec with it; what they send keeps defaultMaxFrameBytes.
    static constexpr int64_t engineMaxAnswerBytes = 64 * 1024 * 1024 + 64 * 1024;

    // maxFrameBytes bounds the lines written and, unless maxAnswerBytes is
    // given, the response lines read.
    explicit NDJSONCodec(std::shared_ptr<LogSink> logger, int64_t maxFrameBytes = defaultMaxFrameBytes)
        : NDJSONCodec(std::move(logger), maxFrameBytes, maxFrameBytes) {}
    NDJSONCodec(std::shared_ptr<LogSink> logger, int64_t maxFrameBytes, int64_t maxAnswerBytes)
        : logger_(std::move(logger)), maxFrameBytes_(maxFrameBytes), maxAnswerBytes_(maxAnswerBytes) {}

    const std::shared_ptr<LogSink>& logger() const { return logger_; }
    int64_t maxFrameBytes() const { return maxFrameBytes_; }
    int64_t maxAnswerBytes() const { return maxAnswerBytes_; }

    // One framed line: compact JSON (slashes unescaped, non-ASCII as UTF-8)
    // and one line feed. A JSON text longer than maxFrameBytes is refused.
    template <JsonEncodable T> std::string encodeLine(const T& value) const {
        return frameLine(serializeJson(encodeJson(value)));
    }

    // Reads one response line (without its line feed) for the result record R.
    // An error response is returned, not thrown. A line longer than
    // maxAnswerBytes is refused before it is read.
    template <JsonDecodable R> RpcResponse<R> decodeResponse(std::string_view line) const {
        checkAnswerSize(line.size());
        try {
            auto response = RpcResponse<R>::fromJson(parseJsonLine(line));
            if (response.jsonrpc != QLatin1StringView(kJsonRpcVersion)) {
                throw JsonReadError("jsonrpc: expected \"2.0\"");
            }
            return response;
        } catch (const JsonReadError&) {
            failInvalidFrame(line.size());
        } catch (const nlohmann::json::exception&) {
            failInvalidFrame(line.size());
        } catch (const MirelError&) {
            failInvalidFrame(line.size());
        }
    }

    // True when the first non-empty piece of `version` split at "." is a
    // signed decimal integer (optional "+" or "-", ASCII digits only, within
    // 64 bits) equal to expectedMajor. Otherwise logs ERROR "uds.client"
    // "protocol.incompatible" and returns false.
    static bool isCompatibleProtocolVersion(const QString& version, int64_t expectedMajor,
                                            const std::shared_ptr<LogSink>& logger);

    // The compact text of one JSON value, as the codec writes it. Throws
    // nlohmann::json::type_error for text that is not valid UTF-8.
    static std::string serializeJson(const nlohmann::json& value);
    // Parses one line as JSON; throws JsonReadError when it is not JSON.
    static nlohmann::json parseJsonLine(std::string_view line);

private:
    std::string frameLine(std::string text) const;
    void checkFrameSize(size_t bytes) const;
    void checkAnswerSize(size_t bytes) const;
    [[noreturn]] void failInvalidFrame(size_t bytes) const;

    std::shared_ptr<LogSink> logger_;
    int64_t maxFrameBytes_;
    int64_t maxAnswerBytes_;
};

} // namespace mirel
