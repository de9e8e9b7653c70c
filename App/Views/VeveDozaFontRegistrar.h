#pragma once

#include <memory>

#include <QString>

#include "Seams/LogEvent.h"

namespace mirel::app {

// Makes the code font's two faces usable by the running process before any
// window opens. The files are the application's resources "VeveDoza-Regular.ttf"
// and "VeveDoza-SemiBold.ttf"; afterwards the names "VeveDoza-Regular" and
// "VeveDoza-SemiBold" (and the family "VeveDoza") resolve to them.
// Outcomes are logged under module "font.registrar"; nothing fails to the
// caller and nothing is installed for other processes.
struct VeveDozaFontRegistrar {
    static const QString family;

    // Registers from the application's own resources.
    static void registerFonts(const std::shared_ptr<LogSink>& logger);
    // Registers from `resourceRoot`, a folder (or ":" for the compiled-in
    // resources) searched as the application's resources are.
    static void registerFonts(const std::shared_ptr<LogSink>& logger, const QString& resourceRoot);

    static QString defaultResourceRoot() { return QStringLiteral(":"); }

private:
    // The file among the resources: the root, then "Fonts", then
    // "Resources/Fonts"; empty when none exists.
    static QString locateFont(const QString& fileName, const QString& resourceRoot);
};

} // namespace mirel::app
