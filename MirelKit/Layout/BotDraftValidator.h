#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Protocol/WireEnum.h"

namespace mirel {

enum class BotDraftKind { single, group };

template <> struct EnumTexts<BotDraftKind> {
    static constexpr std::string_view name = "bot kind";
    static constexpr std::array<EnumText<BotDraftKind>, 2> cases{
        {{BotDraftKind::single, "single"}, {BotDraftKind::group, "group"}}};
};

// An editor's raw draft. `workspace` is a workspace id or name; empty stands
// for the default workspace.
struct BotDraftInput {
    QString name;
    BotDraftKind kind = BotDraftKind::single;
    QStringList rawTags;
    QStringList memberIDs;
    QString workspace;
    QString iconColorHex;

    friend bool operator==(const BotDraftInput&, const BotDraftInput&) = default;
};

struct ValidatedBotDraft {
    QString name; // trimmed
    BotDraftKind kind = BotDraftKind::single;
    QStringList tags;      // trimmed, non-empty, each once, first-seen order
    QStringList memberIDs; // the same treatment; empty for a single bot
    QString workspace;     // trimmed
    QString iconColorHex;  // trimmed, upper-case, one of the palette

    friend bool operator==(const ValidatedBotDraft&, const ValidatedBotDraft&) = default;
};

// The first reason a draft was refused; what() is the text the editor shows.
class BotDraftValidationError final : public std::exception {
public:
    enum class Kind { nameTooLong, emptyName, groupRequiresAtLeastTwoMembers, invalidColorHex };

    static BotDraftValidationError nameTooLong(int max) {
        return BotDraftValidationError(Kind::nameTooLong, max);
    }
    static BotDraftValidationError emptyName() { return BotDraftValidationError(Kind::emptyName, 0); }
    static BotDraftValidationError groupRequiresAtLeastTwoMembers() {
        return BotDraftValidationError(Kind::groupRequiresAtLeastTwoMembers, 0);
    }
    static BotDraftValidationError invalidColorHex() {
        return BotDraftValidationError(Kind::invalidColorHex, 0);
    }

    Kind kind() const { return kind_; }
    // The limit of nameTooLong; 0 for the other kinds.
    int max() const { return max_; }
    QString message() const;
    const char* what() const noexcept override { return what_.constData(); }

    friend bool operator==(const BotDraftValidationError& a, const BotDraftValidationError& b) {
        return a.kind_ == b.kind_ && a.max_ == b.max_;
    }

private:
    BotDraftValidationError(Kind kind, int max);
    Kind kind_;
    int max_;
    QByteArray what_;
};

struct BotDraftValidator {
    // The most user-perceived characters a trimmed name may have.
    static constexpr int maxNameLength = 40;

    // The 12 icon colours, in palette order; the first is the grey that
    // stands for no colour.
    static const QStringList& allowedColorHexes();

    // Checks in a fixed order and throws the first failure: empty name, name
    // too long, a group with fewer than two members, a colour off the palette.
    static ValidatedBotDraft validate(const BotDraftInput& input);
};

} // namespace mirel
