#pragma once
// The report designer's main window: the page with rulers, the property panel, the datasets
// and their fields, menus and tool bars for every command, preview and the new-report wizard.

#include "designdocument.h"

#include "platform/reportengine/dataset.h"

#include <QMainWindow>
#include <functional>

class QApplication;
class QListWidget;
class QScrollArea;

namespace ds::report {
class Report;
}

namespace ds::designer {

class PageCanvas;
class PropertyPanel;

// Gives the job's database for tests, the field list, the wizard and the preview; nullptr with
// a German reason in error when there is none or it cannot be reached.
using DatabaseProvider = std::function<report::Database*(QString& error)>;

class DesignerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit DesignerWindow(DatabaseProvider database = {}, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    DesignDocument* document() { return &doc_; }
    PageCanvas* canvas() { return canvas_; }
    PropertyPanel* properties() { return properties_; }
    QListWidget* fieldList() { return fields_; }
    // An action by its object name ("insertText", "undo", "alignLeft", ...).
    QAction* action(const QString& name) const;

    // Loads a template; false (after a German message) when it cannot be read.
    bool openFile(const QString& path);
    // Saves into path; false (after a German message) when it cannot be written.
    bool saveFile(const QString& path);
    // Lays the designed report out over the job's database (the preview's first half);
    // false with a German message in error.
    bool prepareReport(report::Report& report, QString& error);
    // The columns of a dataset of the page, opened through the job's database.
    // binary: per column, whether its first rows hold binary data.
    QStringList datasetColumns(int dataset, QString& error, std::vector<bool>* binary = nullptr);
    // The wizard's list report over a table (isTable) or query; replaces the page. totals:
    // the numeric columns the summary adds up (nullptr: those totalByDefault names).
    bool createListReport(const QString& title, bool isTable, const QString& source, QString& error,
                          const QStringList* totals = nullptr);

    // The file a first "Speichern" proposes: the one loaded or saved, else the suggested one.
    QString savePathProposed() const;
    // The name "Speichern" proposes while the report has none (the job's report file).
    void setSuggestedPath(const QString& path) { suggested_ = path; }
    // The menu of the right mouse button over the selection (deleted when closed).
    QMenu* contextMenu();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createDocks();
    void createFileActions();
    void createEditActions();
    void createInsertActions();
    void createBandActions();
    void createArrangeActions();
    void createViewActions();
    QAction* addAction(QMenu* menu, const QString& name, const QString& text,
                       const QKeySequence& key, const std::function<void()>& run);
    void insertObject(report::ObjectKind kind);
    void insertPicture();
    void showFields(int dataset);
    void fillFieldList(const QStringList& columns, const std::vector<bool>& binary);
    void testDataset(int dataset);
    void refreshDatasets();
    void updateTitle();
    void updateActions();
    void preview();
    void runWizard();
    // A table or query opened through the job's database; nullptr with a German error.
    std::unique_ptr<report::Dataset> openSource(bool isTable, const QString& source,
                                                QString& error);
    bool saveAs();
    // Every expression bound as printing binds it: empty, or the German message with the place
    // (the object is selected).
    QString expressionError();
    bool maybeSave();
    void showError(const QString& text);

    DesignDocument doc_;
    DatabaseProvider database_;
    PageCanvas* canvas_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PropertyPanel* properties_ = nullptr;
    QListWidget* datasets_ = nullptr;
    QListWidget* fields_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QString suggested_;
};

// Opens the designer as a window of its own (deleted when closed), with file loaded when
// given; returns the window.
DesignerWindow* openReportDesigner(const QString& file = {}, DatabaseProvider database = {},
                                   QWidget* parent = nullptr);

// The program entry for "--designer [file]": a GUI application showing the designer (file
// loaded, or the name a new report is saved under); setUp installs the program's dialogs and
// translations. The exit code of its event loop; 2 without a display.
int designerMain(int argc, char* argv[], const QString& file,
                 const std::function<void(QApplication&)>& setUp = {});

} // namespace ds::designer
