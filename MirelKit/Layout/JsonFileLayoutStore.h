#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "Layout/SplitLayoutState.h"
#include "Logging/ComponentLogger.h"

namespace mirel {

// Reads and writes the pane layout file: one JSON object holding the nine
// fields of SplitLayoutState under their own names. Logs under "layout.store".
class JsonFileLayoutStore final {
public:
    // The largest layout file read; anything bigger is not a layout file.
    static constexpr qint64 maxFileBytes = 1 << 20;

    JsonFileLayoutStore(QString filePath, std::shared_ptr<LogSink> logger);

    // `MIREL_LAYOUT_FILE` when set and not empty (a relative path taken from
    // the current folder), else "Mirel/layout.json" in the user's data folder
    // (~/.local/share), or in the temporary folder when there is none.
    // Creates nothing.
    static QString defaultFilePath();

    const QString& filePath() const { return filePath_; }

    // Never fails: a missing or unreadable file gives the default state;
    // a corrupt one the default with a WARN record; a readable one its known
    // fields, each missing or invalid one defaulted with a WARN record.
    SplitLayoutState loadState() const;

    // Pretty-printed with sorted keys, replaced atomically; creates the
    // parent folder when missing. A file there that a load falls back from
    // as corrupt (or cannot read) is first set aside beside it with a WARN
    // "state.set_aside". Throws std::runtime_error on failure.
    void saveState(const SplitLayoutState& state) const;

    // The file's bytes for a state (what saveState writes).
    static QByteArray encode(const SplitLayoutState& state);

private:
    QString filePath_;
    ComponentLogger log_;
};

} // namespace mirel
