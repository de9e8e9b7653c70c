#pragma once

// Watches a list model while a test drives it through its real updates.
// Qt's model tester checks every notice against the model's rows and
// indexes; on top, every dataChanged must name the roles that changed: each
// named role differs in some row of the range from what the model showed
// before, and no role left unnamed differs in any row of it.
#include <QAbstractItemModelTester>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QtTest>

namespace mirel::apptest {

class ListModelWatch {
public:
    explicit ListModelWatch(QAbstractItemModel* model)
        : model_(model), tester_(model, QAbstractItemModelTester::FailureReportingMode::QtTest) {
        roles_ = model->roleNames().keys();
        if (!roles_.contains(Qt::DisplayRole)) {
            roles_.append(Qt::DisplayRole);
        }
        snapshot();
        const auto resnap = [this] { snapshot(); };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model, resnap);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, resnap);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, model, resnap);
        QObject::connect(model, &QAbstractItemModel::modelReset, model, resnap);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, model, resnap);
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& named) {
                             check(from.row(), to.row(), named);
                             snapshot();
                         });
    }

    // How many dataChanged notices came.
    int changes() const { return changes_; }
    // How many of them named this role.
    int changesOf(int role) const { return namedCount_.value(role); }
    // The first fault found, empty while there is none.
    const QString& fault() const { return fault_; }

private:
    void snapshot() {
        values_.clear();
        for (int row = 0; row < model_->rowCount(); ++row) {
            QList<QVariant> v;
            for (int role : roles_) {
                v.append(model_->data(model_->index(row, 0), role));
            }
            values_.append(v);
        }
    }

    void check(int first, int last, const QList<int>& named) {
        ++changes_;
        if (named.isEmpty()) {
            fail(QStringLiteral("a change of rows %1-%2 names no role").arg(first).arg(last));
            return;
        }
        for (qsizetype r = 0; r < roles_.size(); ++r) {
            const int role = roles_[r];
            bool differs = false;
            for (int row = first; row <= last && row < values_.size(); ++row) {
                differs = differs || model_->data(model_->index(row, 0), role) != values_[row][r];
            }
            const QString name = QString::fromUtf8(model_->roleNames().value(role, "display"));
            if (named.contains(role)) {
                namedCount_[role] += 1;
                if (!differs) {
                    fail(QStringLiteral("role %1 named, but no row %2-%3 changed it")
                             .arg(name)
                             .arg(first)
                             .arg(last));
                }
            } else if (differs) {
                fail(QStringLiteral("role %1 changed in rows %2-%3 but was not named")
                         .arg(name)
                         .arg(first)
                         .arg(last));
            }
        }
    }

    void fail(const QString& why) {
        if (fault_.isEmpty()) {
            fault_ = why;
        }
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
    }

    QAbstractItemModel* model_;
    QAbstractItemModelTester tester_;
    QList<int> roles_;
    QList<QList<QVariant>> values_;
    QHash<int, int> namedCount_;
    int changes_ = 0;
    QString fault_;
};

} // namespace mirel::apptest
