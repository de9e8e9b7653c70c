#pragma once

#include <QString>

namespace mirel {

// One event of a chat turn. Two events are equal when they are the same case
// with equal payload texts; the factories leave every other member empty.
struct ChatTurnEvent {
    enum class Kind {
        delta,             // text: a chunk of reply text
        toolUpdate,        // name, status: progress of a tool call
        approvalRequested, // id, tool, preview: a tool waits for the user
        failed,            // code: terminal, normally an error code's wire text
        done,              // terminal: finished normally
        stopped,           // terminal: interrupted
    };

    Kind kind = Kind::done;
    QString text;
    QString name;
    QString status;
    QString id;
    QString tool;
    QString preview;
    QString code;

    static ChatTurnEvent delta(QString chunk) {
        ChatTurnEvent e(Kind::delta);
        e.text = std::move(chunk);
        return e;
    }
    static ChatTurnEvent toolUpdate(QString name, QString status) {
        ChatTurnEvent e(Kind::toolUpdate);
        e.name = std::move(name);
        e.status = std::move(status);
        return e;
    }
    static ChatTurnEvent approvalRequested(QString id, QString tool, QString preview) {
        ChatTurnEvent e(Kind::approvalRequested);
        e.id = std::move(id);
        e.tool = std::move(tool);
        e.preview = std::move(preview);
        return e;
    }
    static ChatTurnEvent failed(QString code) {
        ChatTurnEvent e(Kind::failed);
        e.code = std::move(code);
        return e;
    }
    static ChatTurnEvent done() { return ChatTurnEvent(Kind::done); }
    static ChatTurnEvent stopped() { return ChatTurnEvent(Kind::stopped); }

    // failed, done and stopped end a turn.
    bool isTerminal() const { return kind == Kind::failed || kind == Kind::done || kind == Kind::stopped; }

    friend bool operator==(const ChatTurnEvent&, const ChatTurnEvent&) = default;

private:
    explicit ChatTurnEvent(Kind k) : kind(k) {}
};

} // namespace mirel
