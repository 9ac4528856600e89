#pragma once
// The designer's property panel: the properties of the selected objects, band, dataset or
// (with nothing selected) of the page. Every change goes through the document as an
// undoable command.

#include "designdocument.h"

#include <QWidget>

class QFormLayout;
class QListWidget;
class QPlainTextEdit;
class QTableWidget;

namespace ds::designer {

class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    explicit PropertyPanel(DesignDocument* doc, QWidget* parent = nullptr);

    // The result of a dataset test: its columns with their types and first rows, or the error
    // that stopped it.
    void showTestResult(const QStringList& columns, const QString& error,
                        const QStringList& types = {}, const QList<QStringList>& rows = {});
    // The fields of the dataset shown in the field list: offered for a group's condition.
    void setFieldNames(const QStringList& names) { fieldNames_ = names; }

signals:
    // "Testen" of a dataset was pressed (its SQL or table name already taken over).
    void testRequested(int dataset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void clear();
    void buildObjects();
    void buildTextStyle(const report::TextStyle& style);
    void buildFrame(const report::TextStyle& style);
    void buildShape(const report::DrawObject& obj);
    void buildPicture(const report::DrawObject& obj);
    void choosePictureFile();
    void buildGeometry(const report::DrawObject& obj);
    void buildSharedGeometry();
    void buildBand(int band);
    void buildGroupOptions(int index, const report::Band& band);
    void buildDataset(int dataset);
    void buildPage();
    void buildMargins(const report::PageDesign& page);

    // Editors that apply their value when editing is done.
    void addLine(const QString& label, const QString& value,
                 const std::function<void(const QString&)>& apply, const QString& name = {});
    void addMm(const QString& label, double mm, const std::function<void(double)>& apply,
               double maximum = 1000);
    void addCheck(const QString& label, bool value, const std::function<void(bool)>& apply);
    void addChoice(const QString& label, const QStringList& items, int current,
                   const std::function<void(int)>& apply);
    void addColor(const QString& label, const QColor& value, bool allowNone,
                  const std::function<void(const QColor&)>& apply);
    void addHeading(const QString& text);
    // Applies a change without rebuilding the panel under the user's hands.
    void apply(const std::function<void()>& change);
    void changeStyle(const QString& text, const std::function<void(report::TextStyle&)>& f);
    void changeObject(const QString& text, const std::function<void(report::DrawObject&)>& f);
    bool nameFree(const QString& name, const QString& current) const;

    DesignDocument* doc_;
    QWidget* body_ = nullptr;
    QFormLayout* form_ = nullptr;
    QPlainTextEdit* sql_ = nullptr;
    QListWidget* columns_ = nullptr;
    QTableWidget* rows_ = nullptr;
    QWidget* testButton_ = nullptr;
    QStringList fieldNames_;
    int sqlDataset_ = -1;
    bool applying_ = false;
    bool pictureFromField_ = false; // "Datenfeld" chosen, the field not named yet
};

} // namespace ds::designer
