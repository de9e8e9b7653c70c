#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mirel::design {

// The one map from the symbol names the views use ("xmark",
// "magnifyingglass", ...) to glyphs of the Material Icons font.
struct MirelSymbolMap {
    struct Symbol {
        const char* name;         // the views' symbol name
        const char* materialName; // the icon's name in the Material font
        char32_t codepoint;       // its code point in that font
    };

    static const QString fontFamily;
    // Shown for a name the map does not know, so a missing entry is visible.
    static constexpr char32_t unknownCodepoint = 0xe8fd; // help_outline

    static const Symbol* find(const QString& name);
    // The glyph text for `name`.
    static QString glyph(const QString& name);
    static const Symbol* all(int* count);
};

// The map for QML: `MirelSymbols.glyph("xmark")` in `MirelSymbols.fontFamily`.
class MirelSymbolsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MirelSymbols)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;
    QString fontFamily() const { return MirelSymbolMap::fontFamily; }
    Q_INVOKABLE QString glyph(const QString& name) const { return MirelSymbolMap::glyph(name); }
    Q_INVOKABLE bool knows(const QString& name) const { return MirelSymbolMap::find(name) != nullptr; }
};

} // namespace mirel::design
