#pragma once
// Binds edits and combo boxes to fields of the job table's current row: what the user types
// goes into the row (which then is being edited), and the widgets follow the current row.

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <functional>

namespace ds {

class JobTable;

class JobBinding : public QObject {
    Q_OBJECT
public:
    explicit JobBinding(JobTable& table, QObject* parent = nullptr);

    void bindEdit(QLineEdit* edit, const QString& field);
    // An editable combo box whose text is the value.
    void bindComboText(QComboBox* combo, const QString& field);
    // A combo box whose items carry the stored key as their data.
    void bindComboKey(QComboBox* combo, const QString& field);

    void refresh();

private:
    struct Binding {
        QWidget* widget;
        int field;
        std::function<void(const QString&)> show;
    };

    void store(int field, const QString& value);

    JobTable& m_table;
    QList<Binding> m_bindings;
    bool m_refreshing = false;
};

} // namespace ds
