#pragma once
// The page "Einstellungen": the job grid (names typed in place), the data-aware edits of the
// other job fields with the data-entry keyboard control, the navigator, the path pickers and
// the button "Testen".

#include <QWidget>
#include <functional>

class QGridLayout;
class QPushButton;
class QTableView;

namespace ds {

class JobDataSet;
class JobTable;
enum class PathPicker;

namespace widgets {
class TDataSource;
class TDBEditEh;
class TpDataControl;
} // namespace widgets

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(JobDataSet& dataSet, QWidget* parent);

    QPushButton* testButton() const { return BT_Test; }
    // "Testen" of the group "Auslagerung": probes the job's destinations off the machine.
    QPushButton* offsiteTestButton() const { return BT_AuslagerungTest; }
    widgets::TpDataControl* dataControl() const { return m_control; }

signals:
    // The button "Report gestalten" beside the field "Report" was pressed.
    void designReportRequested();

private:
    void buildGrid();
    QWidget* buildNavigator();
    QGridLayout* buildForm();
    void addTopRow(QGridLayout* form, int& row);
    void addPathRows(QGridLayout* form, int& row);
    void addArchiveRows(QGridLayout* form, int& row);
    void addMailRows(QGridLayout* form, int& row);
    void addMailSecurityRows(QGridLayout* form, int& row);
    widgets::TDBEditEh* edit(const QString& field, const QString& name);
    widgets::TDBEditEh* pickerEdit(const QString& field, const QString& name, PathPicker picker);
    widgets::TDBEditEh* reportEdit();
    void pick(PathPicker picker);
    // Runs a record operation; its error is shown, a silent refusal shows nothing.
    void guarded(const std::function<void()>& action);

    JobDataSet& m_dataSet;
    JobTable& m_table;
    widgets::TDataSource* m_source = nullptr;
    widgets::TpDataControl* m_control = nullptr;
    QTableView* GR_Job = nullptr;
    QWidget* m_firstField = nullptr; // where Escape and Tab from the grid go
    QPushButton* BT_Test = nullptr;
    QPushButton* BT_AuslagerungTest = nullptr;
};

} // namespace ds
