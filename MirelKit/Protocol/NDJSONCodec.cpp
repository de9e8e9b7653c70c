#include "Protocol/NDJSONCodec.h"

#include <charconv>

#include "Protocol/JsonLine.h"

namespace mirel {

namespace {

// A signed decimal integer: optional "+" or "-", then ASCII digits only.
std::optional<int64_t> parseSignedDecimal(std::string_view s) {
    if (s.empty()) {
        return std::nullopt;
    }
    std::string_view digits = s;
    if (s.front() == '+' || s.front() == '-') {
        digits = s.substr(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // from_chars takes a leading "-" but not a "+".
    std::string_view number = s.front() == '-' ? s : digits;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string NDJSONCodec::serializeJson(const nlohmann::json& value) {
    return jsonline::write(value);
}

nlohmann::json NDJSONCodec::parseJsonLine(std::string_view line) {
    return jsonline::parse(line);
}

void NDJSONCodec::checkFrameSize(size_t bytes) const {
    if (static_cast<int64_t>(bytes) > maxFrameBytes_) {
        failInvalidFrame(bytes);
    }
}

void NDJSONCodec::checkAnswerSize(size_t bytes) const {
    if (static_cast<int64_t>(bytes) > maxAnswerBytes_) {
        failInvalidFrame(bytes);
    }
}

void NDJSONCodec::failInvalidFrame(size_t bytes) const {
    if (logger_) {
        logger_->emit(LogEvent{logTimestampNow(),
                               QStringLiteral("ERROR"),
                               QStringLiteral("uds.codec"),
                               QStringLiteral("frame.invalid"),
                               {{QStringLiteral("frameBytes"), QString::number(bytes)},
                                {QStringLiteral("errorCode"), QStringLiteral("INVALID_PROTOCOL_FRAME")}}});
    }
    throw MirelError(MirelErrorCode::invalidProtocolFrame, "frame of " + std::to_string(bytes) + " bytes");
}

std::string NDJSONCodec::frameLine(std::string text) const {
    checkFrameSize(text.size());
    text.push_back('\n');
    return text;
}

bool NDJSONCodec::isCompatibleProtocolVersion(const QString& version, int64_t expectedMajor,
                                              const std::shared_ptr<LogSink>& logger) {
    const std::string utf8 = version.toStdString();
    std::string_view rest = utf8;
    std::string_view first;
    while (!rest.empty()) {
        auto dot = rest.find('.');
        std::string_view piece = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (!piece.empty()) {
            first = piece;
            break;
        }
    }
    if (!first.empty()) {
        auto major = parseSignedDecimal(first);
        if (major && *major == expectedMajor) {
            return true;
        }
    }
    if (logger) {
        logger->emit(LogEvent{logTimestampNow(),
                              QStringLiteral("ERROR"),
                              QStringLiteral("uds.client"),
                              QStringLiteral("protocol.incompatible"),
                              {{QStringLiteral("received"), version},
                               {QStringLiteral("expectedMajor"), QString::number(expectedMajor)}}});
    }
    return false;
}

} // namespace mirel
