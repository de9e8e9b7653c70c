#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// The inputs of a bot row (DemoBotRow) and what follows from them alone: the
// name as drawn and the one trailing detail the row shows. They are held
// here rather than as properties declared in QML, whose values live on the
// script engine's heap: a list that reuses its rows hands each row new
// inputs at every search keystroke, and values stored there, or bindings
// that read them to work out the detail, leave garbage for the engine to
// collect while the user types.
class BotRowItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isGroup READ isGroup WRITE setIsGroup NOTIFY isGroupChanged)
    // "idle", "running" or "waiting".
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString meta READ meta WRITE setMeta NOTIFY metaChanged)
    Q_PROPERTY(QString tag READ tag WRITE setTag NOTIFY tagChanged)
    Q_PROPERTY(QString workspaceHint READ workspaceHint WRITE setWorkspaceHint NOTIFY workspaceHintChanged)
    Q_PROPERTY(QString colorHex READ colorHex WRITE setColorHex NOTIFY colorHexChanged)
    Q_PROPERTY(qreal rowHeight READ rowHeight WRITE setRowHeight NOTIFY rowHeightChanged)
    // The name with its direction controls drawn as visible marks.
    Q_PROPERTY(QString visibleName READ visibleName NOTIFY nameChanged)
    // The trailing detail shown: "hint" (the workspace hint), else "tag" (a
    // tag chip, on rows taller than 32), else "meta" (the meta text of an
    // idle bot), else "" for none.
    Q_PROPERTY(QString trailingKind READ trailingKind NOTIFY trailingKindChanged)

public:
    explicit BotRowItem(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    bool isGroup() const { return isGroup_; }
    void setIsGroup(bool isGroup);
    QString status() const { return status_; }
    void setStatus(const QString& status);
    QString meta() const { return meta_; }
    void setMeta(const QString& meta);
    QString tag() const { return tag_; }
    void setTag(const QString& tag);
    QString workspaceHint() const { return workspaceHint_; }
    void setWorkspaceHint(const QString& hint);
    QString colorHex() const { return colorHex_; }
    void setColorHex(const QString& hex);
    qreal rowHeight() const { return rowHeight_; }
    void setRowHeight(qreal height);
    QString visibleName() const { return visibleName_; }
    QString trailingKind() const { return trailingKind_; }

Q_SIGNALS:
    void nameChanged();
    void isGroupChanged();
    void statusChanged();
    void metaChanged();
    void tagChanged();
    void workspaceHintChanged();
    void colorHexChanged();
    void rowHeightChanged();
    void trailingKindChanged();

private:
    void updateTrailingKind();

    QString name_;
    QString visibleName_;
    bool isGroup_ = false;
    QString status_ = QStringLiteral("idle");
    QString meta_;
    QString tag_;
    QString workspaceHint_;
    QString colorHex_;
    qreal rowHeight_ = 36;
    QString trailingKind_;
};

} // namespace mirel::app
