#pragma once
// FieldDataLink: what a data-aware control shares with every other one, the link to one field
// of a dataset. It follows its data source to whatever dataset the source names, tells the
// control when to show the field anew (dataChanged) and when to write pending input back
// (updateData, as the dataset is about to post), and keeps the focus bookkeeping by which a
// control writes its input when the user leaves the field.

#include "platform/widgets/dataset.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace ds::widgets {

class FieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit FieldDataLink(QObject* parent = nullptr) : QObject(parent) {}

    TDataSource* dataSource() const { return m_dataSource; }
    // Follows dataSource (and the dataset it names now and later), then emits dataChanged.
    void setDataSource(TDataSource* dataSource);
    QString fieldName() const { return m_fieldName; }
    // Names the field, then emits dataChanged.
    void setFieldName(const QString& fieldName);
    // The linked field; nullptr without source, dataset, open dataset or such a field.
    TField* field() const;

    // Puts the field's dataset into edit state unless it is in it already; throws what the
    // dataset's Edit throws. Nothing without a field.
    void startEditing();
    // Writes text into the field, in edit state. False (nothing written) without a field;
    // errors of the dataset are thrown.
    bool writeText(const QString& text);

    // The focus came to the control. False when it only comes back from another window (a
    // message box, a menu) while the field was not left.
    bool focusEntered(Qt::FocusReason reason);
    // The focus left the control. True when the user left the field (not when another window
    // only took the focus for a while): the control then writes its input.
    bool focusLeft(Qt::FocusReason reason);

signals:
    // Show the field's value anew: the record moved or changed, the field or dataset is
    // another one.
    void dataChanged();
    // The dataset is about to post: write pending input into the field now.
    void updateData();

private:
    void connectDataSet();

    QPointer<TDataSource> m_dataSource;
    QList<QMetaObject::Connection> m_dataSetConnections;
    QString m_fieldName;
    bool m_entered = false; // focus entered and not yet left (window switches do not count)
};

} // namespace ds::widgets
