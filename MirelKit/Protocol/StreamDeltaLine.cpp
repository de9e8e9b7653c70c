#include "Protocol/StreamDeltaLine.h"

#include <charconv>

#include <QStringEncoder>

#include "Protocol/JsonLine.h"
#include "Protocol/RpcMethods.h"

namespace mirel {

namespace {

// UTF-8 of `text` as a JSON string; the encoder's output is always valid
// UTF-8, so the writer never refuses it.
void appendText(std::string& out, QStringView text, std::string& scratch) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    scratch.resize_and_overwrite(
        static_cast<size_t>(encoder.requiredSpace(text.size())),
        [&](char* buf, size_t) { return static_cast<size_t>(encoder.appendToBuffer(buf, text) - buf); });
    jsonline::writeString(scratch, out);
}

} // namespace

std::optional<StreamDelta> readStreamDeltaLine(std::string_view line) {
    // One scratch record per reader thread: its rooms keep their room from
    // line to line. The turn id of the last line is kept too: every delta of
    // a turn carries the same one, which then costs a comparison, not a
    // conversion.
    thread_local jsonline::FlatNotification flat;
    thread_local std::string lastTurnIdBytes;
    thread_local QString lastTurnId;
    if (!jsonline::readFlatNotification(line, flat) || !flat.hasMethod ||
        flat.method != RpcNotifications::turnStreamDelta || !flat.hasParams) {
        return std::nullopt;
    }
    const jsonline::FlatNotification::Member* turnId = nullptr;
    const jsonline::FlatNotification::Member* delta = nullptr;
    for (const auto& m : flat.params) {
        if (m.key == "turnId") {
            turnId = &m;
        } else if (m.key == "delta") {
            delta = &m;
        }
    }
    if (!turnId || turnId->isNull) {
        return std::nullopt;
    }
    auto text = [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };
    StreamDelta out;
    if (turnId->value != lastTurnIdBytes || lastTurnId.isNull()) {
        lastTurnIdBytes.assign(turnId->value);
        lastTurnId = text(turnId->value);
    }
    out.turnId = lastTurnId;
    if (delta && !delta->isNull) {
        out.delta = text(delta->value);
    }
    out.seq = flat.hasSeq ? flat.seq : 0;
    return out;
}

void appendStreamDeltaLine(std::string& out, QStringView turnId, QStringView delta, uint64_t seq) {
    thread_local std::string scratch;
    out += R"({"jsonrpc":"2.0","method":")";
    out += RpcNotifications::turnStreamDelta;
    out += R"(","params":{"delta":)";
    appendText(out, delta, scratch);
    out += R"(,"turnId":)";
    appendText(out, turnId, scratch);
    out += R"(},"seq":)";
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, seq);
    out.append(digits, end);
    out += "}\n";
}

} // namespace mirel
