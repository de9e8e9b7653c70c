#include "MirelSymbols.h"

#include <QHash>

namespace mirel::design {

const QString MirelSymbolMap::fontFamily = QStringLiteral("Material Icons");

namespace {

const MirelSymbolMap::Symbol kSymbols[] = {
    {"xmark", "close", 0xe5cd},
    {"xmark.circle", "highlight_off", 0xe888},
    {"xmark.circle.fill", "cancel", 0xe5c9},
    {"plus", "add", 0xe145},
    {"minus", "remove", 0xe15b},
    {"minus.circle", "remove_circle_outline", 0xe15d},
    {"sparkles", "auto_awesome", 0xe65f},
    {"sparkle", "auto_awesome", 0xe65f},
    {"waveform", "graphic_eq", 0xe1b8},
    {"magnifyingglass", "search", 0xe8b6},
    {"chevron.down", "expand_more", 0xe5cf},
    {"chevron.left", "chevron_left", 0xe5cb},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle", "check_circle_outline", 0xe92d},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"checkmark.square.fill", "check_box", 0xe834},
    {"checkmark.shield", "verified_user", 0xe8e8},
    {"checkmark.seal", "verified", 0xef76},
    {"checklist", "checklist", 0xe6b1},
    {"square", "check_box_outline_blank", 0xe835},
    {"circle", "radio_button_unchecked", 0xe836},
    {"circle.dotted", "blur_circular", 0xe3a2},
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.trianglehead.2.clockwise", "sync", 0xe627},
    {"arrow.uturn.backward", "undo", 0xe166},
    {"arrow.up", "arrow_upward", 0xe5d8},
    {"arrow.up.forward.app", "open_in_new", 0xe89e},
    {"arrowshape.turn.up.left", "reply", 0xe15e},
    {"arrow.up.left.and.arrow.down.right", "open_in_full", 0xf1ce},
    {"arrow.down.right.and.arrow.up.left", "close_fullscreen", 0xf1cf},
    {"tray.and.arrow.down", "move_to_inbox", 0xe168},
    {"terminal", "terminal", 0xeb8e},
    {"apple.terminal", "terminal", 0xeb8e},
    {"sun.max", "light_mode", 0xe518},
    {"moon", "dark_mode", 0xe51c},
    {"photo", "image", 0xe3f4},
    {"person.badge.plus", "person_add", 0xe7fe},
    {"person.2", "people", 0xe7fb},
    {"person.circle", "account_circle", 0xe853},
    {"person.crop.square", "account_box", 0xe851},
    {"folder", "folder", 0xe2c7},
    {"folder.fill", "folder", 0xe2c7},
    {"folder.badge.plus", "create_new_folder", 0xe2cc},
    {"folder.badge.gearshape", "folder_special", 0xe617},
    {"doc", "insert_drive_file", 0xe24d},
    {"swift", "code", 0xe86f},
    {"doc.text", "description", 0xe873},
    {"doc.plaintext", "article", 0xef42},
    {"doc.richtext", "feed", 0xf009},
    {"doc.on.doc", "content_copy", 0xe14d},
    {"doc.text.magnifyingglass", "find_in_page", 0xe880},
    {"wifi.exclamationmark", "wifi_off", 0xe648},
    {"stop.fill", "stop", 0xe047},
    {"paperplane.fill", "send", 0xe163},
    {"square.grid.2x2.fill", "grid_view", 0xe9b0},
    {"sidebar.leading", "vertical_split", 0xe949},
    {"sidebar.trailing", "view_sidebar", 0xf114},
    {"message", "chat_bubble_outline", 0xe0cb},
    {"bubble.left.and.bubble.right", "forum", 0xe0bf},
    {"lock.fill", "lock", 0xe897},
    {"lightbulb", "lightbulb", 0xe0f0},
    {"gearshape", "settings", 0xe8b8},
    {"slider.horizontal.3", "tune", 0xe429},
    {"eye", "visibility", 0xe8f4},
    {"eye.slash", "visibility_off", 0xe8f5},
    {"eye.circle.fill", "visibility", 0xe8f4},
    {"exclamationmark.circle.fill", "error", 0xe000},
    {"ellipsis", "more_horiz", 0xe5d3},
    {"cpu", "memory", 0xe322},
    {"brain", "psychology", 0xea4a},
    {"brain.head.profile", "psychology", 0xea4a},
    {"clock", "schedule", 0xe8b5},
    {"clock.fill", "schedule", 0xe8b5},
    {"calendar", "calendar_today", 0xe935},
    {"iphone.gen3", "phone_iphone", 0xe325},
    {"apple.logo", "phone_iphone", 0xe325},
    {"iphone", "smartphone", 0xe32c},
    {"paintbrush", "brush", 0xe3ae},
    {"laptopcomputer", "laptop", 0xe31e},
    {"line.3.horizontal", "menu", 0xe5d2},
    {"point.3.connected.trianglepath.dotted", "hub", 0xe9f4},
    {"puzzlepiece.extension", "extension", 0xe87b},
    {"shippingbox", "inventory_2", 0xe1a1},
    {"text.badge.star", "star", 0xe838},
    {"wrench.and.screwdriver", "build", 0xe869},
    {"tag", "label", 0xe892},
};

} // namespace

const MirelSymbolMap::Symbol* MirelSymbolMap::all(int* count) {
    *count = static_cast<int>(std::size(kSymbols));
    return kSymbols;
}

const MirelSymbolMap::Symbol* MirelSymbolMap::find(const QString& name) {
    static const QHash<QString, const Symbol*> index = [] {
        QHash<QString, const Symbol*> byName;
        for (const Symbol& s : kSymbols) {
            byName.insert(QString::fromLatin1(s.name), &s);
        }
        return byName;
    }();
    return index.value(name, nullptr);
}

QString MirelSymbolMap::glyph(const QString& name) {
    const Symbol* symbol = find(name);
    const char32_t cp = symbol ? symbol->codepoint : unknownCodepoint;
    return QString::fromUcs4(&cp, 1);
}

} // namespace mirel::design
