#pragma once

// The one notification a streaming reply sends per chunk, read and written
// on its own: a reply of a hundred thousand chunks is a hundred thousand of
// these lines, and building a JSON document for each (or from each) costs
// more than everything else the line goes through.
//
//   {"jsonrpc":"2.0","method":"turn.stream.delta","params":{"delta":"…","turnId":"…"},"seq":7}
//
// readStreamDeltaLine() takes only the plain form of the line (see
// jsonline::readFlatNotification) with a text "turnId"; any other line gives
// nullopt and is read in full as every other line is, so the outcome for it
// never differs from the general reader's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

namespace mirel {

struct StreamDelta {
    QString turnId;
    QString delta;    // empty when the line has none (or null)
    uint64_t seq = 0; // 0 when the line carries none

    friend bool operator==(const StreamDelta&, const StreamDelta&) = default;
};

// The delta of a "turn.stream.delta" line (without its line feed) in the
// plain form; nullopt for any other line.
std::optional<StreamDelta> readStreamDeltaLine(std::string_view line);

// Appends the line of one delta, with its line feed, to `out`: the bytes the
// codec writes for the same notification (keys in byte order, compact).
void appendStreamDeltaLine(std::string& out, QStringView turnId, QStringView delta, uint64_t seq);

} // namespace mirel
