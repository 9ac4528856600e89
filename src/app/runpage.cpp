/*
 * Builds the run tab: read-only line edits that mirror the current job, a log memo, a busy
 * indicator, a bold status label and the run button. Each field edit carries its job field's name
 * in the jobField property. showJob copies the table's value into every child line edit that has
 * this property, and the table's value, state, reset and row-removal signals all call it.
 * showStatus keeps the label's height fixed until the text's number of lines changes. Enter on the
 * page becomes a click of the run button.
 */
#include "app/runpage.h"

#include "jobs/jobtable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ds {

RunPage::RunPage(JobTable& table, QWidget* parent) : QWidget(parent), m_table(table) {
    setObjectName(QStringLiteral("TS_Ausfuehren"));
    QLayout* fields = buildJobFields();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Animate = new QProgressBar(this);
    Animate->setObjectName(QStringLiteral("Animate"));
    // A range of 0 to 0 makes the bar show an endless busy animation instead of a percentage; it
    // stays hidden until something shows it.
    Animate->setRange(0, 0);
    Animate->setTextVisible(false);
    Animate->setFixedSize(16, 16);
    Animate->hide();
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    Label5->setFixedWidth(400);
    // m_statusLines starts at 0, so this first call, for a text of one line, takes the resizing
    // branch and fixes the label at the height of one line.
    showStatus(QString());
    BT_Weiter = new QPushButton(QStringLiteral("Ausführen"), this);
    BT_Weiter->setObjectName(QStringLiteral("BT_Weiter"));
    BT_Weiter->setFont(bold);
    BT_Weiter->setDefault(true);
    BT_Weiter->setAutoDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Animate);
    bottom->addWidget(Label5);
    bottom->addStretch(1);
    bottom->addWidget(BT_Weiter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(fields);
    layout->addWidget(Memo1, 1);
    layout->addLayout(bottom);

    connect(&m_table, &JobTable::currentValuesChanged, this, &RunPage::showJob);
    connect(&m_table, &JobTable::stateChanged, this, &RunPage::showJob);
    connect(&m_table, &QAbstractItemModel::modelReset, this, &RunPage::showJob);
    connect(&m_table, &QAbstractItemModel::rowsRemoved, this, &RunPage::showJob);
    showJob();
}

void RunPage::showStatus(const QString& text) {
    // Example: "Sichern\nZippen" holds one newline, so lines is 2.
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    if (lines == m_statusLines) {
        Label5->setText(text);
        return;
    }
    m_statusLines = lines;
    // The limits are lifted first so that sizeHint measures the new text freely; the label is then
    // fixed at the measured height.
    Label5->setMinimumHeight(0);
    Label5->setMaximumHeight(QWIDGETSIZE_MAX);
    Label5->setText(text);
    Label5->setFixedHeight(Label5->sizeHint().height());
}

QLayout* RunPage::buildJobFields() {
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    int row = 0;
    // Read-only, not disabled: the job's values stay as readable as any text.
    auto show = [&](const QString& caption, const QString& field, int column, int span) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("RO_") + field);
        e->setReadOnly(true);
        // showJob finds the edit through this property. Line edits without it are skipped, so
        // every field edit needs it.
        e->setProperty("jobField", field);
        grid->addWidget(new QLabel(caption, this), row, column);
        grid->addWidget(e, row, column + 1, 1, span);
    };
    show(QStringLiteral("Name"), QStringLiteral("Name"), 0, 1);
    show(QStringLiteral("Prot"), QStringLiteral("Protocol"), 2, 1);
    ++row;
    show(QStringLiteral("Art"), QStringLiteral("Art"), 0, 1);
    show(QStringLiteral("Server"), QStringLiteral("Servername"), 2, 1);
    ++row;
    // Each of these fields gets a row of its own and spans columns 1 to 3.
    const std::pair<const char*, const char*> wide[] = {
        {"Datenpfad", "Datenpfad"},  {"UNC-Pfad", "UNCPfad"},  {"Report", "FRFPfad"},
        {"SQL-Export", "SQLExport"}, {"Zip-Ziel", "Zielpfad"}, {"Inclusiv", "Include"}};
    for (const auto& [caption, field] : wide) {
        show(QString::fromUtf8(caption), QLatin1String(field), 0, 3);
        ++row;
    }
    auto* heading = new QLabel(QStringLiteral("eMail-Empfänger"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    grid->addWidget(heading, row++, 0, 1, 2);
    show(QStringLiteral("Immer"), QStringLiteral("EMailAn"), 0, 1);
    ++row;
    show(QStringLiteral("Fehler"), QStringLiteral("ErrorAn"), 0, 1);
    // Columns 1 and 3 hold the edits and share the spare width; the caption columns keep their
    // natural size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return grid;
}

void RunPage::showJob() {
    for (auto* e : findChildren<QLineEdit*>()) {
        const QString field = e->property("jobField").toString();
        if (field.isEmpty())
            continue;
        const QString value = m_table.FieldValue(field);
        // Only edits whose text differs are set. The cursor goes back to 0 so that a long path
        // shows from its start.
        if (e->text() != value) {
            e->setText(value);
            e->setCursorPosition(0);
        }
    }
}

bool RunPage::takeEnter(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, which is masked out so that it counts as plain Enter;
    // Shift, Ctrl or Alt with Enter leave the key to the widget.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // When the button is disabled the Enter is still accepted and true is returned, so nothing
    // else acts on the key.
    if (BT_Weiter->isEnabled())
        BT_Weiter->click();
    event->accept();
    return true;
}

void RunPage::keyPressEvent(QKeyEvent* event) {
    // Outside dialogs Qt gives the default button no Enter: the page presses it itself.
    if (!takeEnter(event))
        QWidget::keyPressEvent(event);
}

} // namespace ds
