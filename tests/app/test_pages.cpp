// The pages of the main window driven with the keyboard: the data-entry keys of the settings
// page, its combo boxes and pickers, the refusals of a post or a pick, Enter on the run page,
// the job check's database error, and what makes the window readable at any size.

#include "app/historymodel.h"
#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/messagedialog.h"
#include "platform/firebird/dbcredentials.h"
#include "platform/text/textfile.h"
#include "platform/widgets/filedialogs.h"
#include "platform/widgets/tdbediteh.h"
#include "report/tpprint.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace ds;

namespace {

template <typename T> T* child(QWidget& w, const QString& name) {
    T* found = w.findChild<T*>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// Backup.ini's line of a job: Art, Protocol, Servername, Datenpfad, ... (the file's order).
QString jobLine(const QString& name, const QString& server) {
    QStringList fields(21);
    fields[2] = server;
    return QStringLiteral("JOB_%1=%2~").arg(name, fields.join(u'~'));
}

// The focus widget's name; a button inside an edit is "<edit>/button".
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("-");
    if (qobject_cast<QToolButton*>(w) && qobject_cast<QLineEdit*>(w->parentWidget()))
        return w->parentWidget()->objectName() + QStringLiteral("/button");
    if (w->objectName().isEmpty() && w->parentWidget())
        return w->parentWidget()->objectName(); // the line edit inside a combo box
    return w->objectName();
}

void key(const QString& token) {
    const QKeyCombination k = QKeySequence::fromString(token)[0];
    QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
}

// "@Name" puts the focus into that widget, "=text" replaces the focused edit's text, "+text"
// types at its end, "!yes" / "!no" answer the next question, anything else is a key.
void run(TDatensicherung& w, const QString& steps) {
    for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u'@')) {
            QWidget* target = child<QWidget>(w, step.mid(1));
            target->setFocus(Qt::MouseFocusReason);
            QVERIFY2(QApplication::focusWidget() == target ||
                         QApplication::focusWidget()->parentWidget() == target,
                     qPrintable(step));
        } else if (step.startsWith(u'=')) {
            key(QStringLiteral("End"));
            key(QStringLiteral("Shift+Home"));
            QTest::keyClicks(QApplication::focusWidget(), step.mid(1));
        } else if (step.startsWith(u'+')) {
            key(QStringLiteral("End"));
            QTest::keyClicks(QApplication::focusWidget(), step.mid(1));
        } else if (step == QLatin1String("!yes") || step == QLatin1String("!no")) {
            setNextDialogAnswer(step == QLatin1String("!yes") ? mrYes : mrNo);
        } else {
            key(step);
        }
    }
}

} // namespace

class TestPages : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Names of the jobs, the current one marked with "*".
    static QString jobs(TDatensicherung& w) {
        QStringList names;
        for (int r = 0; r < w.jobs().RecordCount(); ++r)
            names << (r == w.jobs().currentRow() ? QStringLiteral("*") : QString()) +
                         w.jobs().value(r, JobFieldIndex(QStringLiteral("Name")));
        return names.join(u',');
    }

    static QString state(TDatensicherung& w) {
        switch (w.jobs().state()) {
        case JobTable::State::Browse:
            return QStringLiteral("browse");
        case JobTable::State::Edit:
            return QStringLiteral("edit");
        case JobTable::State::Insert:
            return QStringLiteral("insert");
        }
        return {};
    }

    // The Servername of every job in Backup.ini.
    QString savedServers() const {
        QStringList servers;
        for (const QString& line : text::readLines(path("Backup.ini")).value_or(QStringList()))
            servers << line.section(u'=', 1).section(u'~', 2, 2);
        return servers.join(u',');
    }

    void writeJobs() {
        text::writeLines(path("Backup.ini"), {jobLine(QStringLiteral("A"), QStringLiteral("sa")),
                                              jobLine(QStringLiteral("B"), QStringLiteral("sb")),
                                              jobLine(QStringLiteral("C"), QStringLiteral("sc"))});
    }

    static void showActive(TDatensicherung& w) {
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    void initTestCase() { CreateBasisDef(path("datensicherung")); }
    void init() {
        QFile::remove(path("Backup.ini"));
        QFile::remove(path("BackUp.Pro"));
        takeShownDialogs();
    }
    void cleanupTestCase() { DestroyBasisDef(); }

    void dataEntryKeys_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("saved");
        auto row = [](const char* tag, const char* steps, const char* focus, const char* jobs,
                      const char* state, const char* saved = "sa,sb,sc") {
            QTest::newRow(tag) << steps << focus << jobs << state << saved;
        };
        row("Enter: next field", "@ED_Servername Return", "ED_Datenpfad", "A,*B,C", "browse");
        row("Enter passes over a picker button", "@ED_Datenpfad Return", "ED_UncPfad", "A,*B,C",
            "browse");
        row("Enter in a combo box", "@ED_Art Return", "ED_Servername", "A,*B,C", "browse");
        row("Tab reaches the picker button", "@ED_Datenpfad Tab", "ED_Datenpfad/button", "A,*B,C",
            "browse");
        row("Escape undoes the typing", "@ED_Servername +xx Escape", "ED_Servername", "A,*B,C",
            "edit");
        row("second Escape: first field", "@ED_Servername +xx Escape Escape", "ED_Protocol",
            "A,*B,C", "edit");
        row("Ctrl+Enter saves", "@ED_Servername =neu Ctrl+Return", "ED_Servername", "A,*B,C",
            "browse", "sa,neu,sc");
        row("Ctrl+PgDown: next job, saved first", "@ED_Servername =neu Ctrl+PgDown",
            "ED_Servername", "A,B,*C", "browse", "sa,neu,sc");
        row("Ctrl+PgUp: previous job", "@ED_Servername Ctrl+PgUp", "ED_Servername", "*A,B,C",
            "browse");
        row("Ctrl+Home: first job", "@ED_Kommentar Ctrl+Home", "ED_Kommentar", "*A,B,C", "browse");
        row("Ctrl+End: last job", "@ED_Kommentar Ctrl+End", "ED_Kommentar", "A,B,*C", "browse");
        row("Ctrl+PgDown in a combo box", "@ED_Art Ctrl+PgDown", "ED_Art", "A,B,*C", "browse");
        row("Ctrl+Home in a combo box", "@ED_Mandant Ctrl+Home", "ED_Mandant", "*A,B,C", "browse");
        row("Ctrl+Ins: new job", "@ED_Servername Ctrl+Ins", "ED_Servername", "A,*,B,C", "insert");
        row("Ctrl+Del asked, yes", "@ED_Servername !yes Ctrl+Del", "ED_Servername", "A,*C",
            "browse", "sa,sc");
        row("Ctrl+Del asked, no", "@ED_Servername !no Ctrl+Del", "ED_Servername", "A,*B,C",
            "browse");
        row("leaving the last field saves", "@ED_Servername =neu @ED_ErrorAn Tab", "BT_Test",
            "A,*B,C", "browse", "sa,neu,sc");
        row("Enter in the last field saves", "@ED_ErrorAn +x Return", "BT_Test", "A,*B,C",
            "browse");
    }

    void dataEntryKeys() {
        QFETCH(QString, steps);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        QVERIFY(w.jobs().setCurrentRow(1));
        run(w, steps);
        QTEST(focusName(), "focus");
        QTEST(jobs(w), "jobs");
        QTEST(state(w), "state");
        QTEST(savedServers(), "saved");
        if (steps.contains(QLatin1String("Escape")))
            QCOMPARE(child<QLineEdit>(w, "ED_Servername")->text(), QStringLiteral("sb"));
        if (steps.contains(QLatin1String("Ctrl+Del"))) {
            const auto shown = takeShownDialogs();
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().message, QStringLiteral("Datensatz löschen ?"));
        }
        QVERIFY(takeShownDialogs().isEmpty());
    }

    // Typing into a combo box changes the job's value, never the list of presets.
    void combosKeepTheirItems_data() {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("items");
        QTest::newRow("Art") << "ED_Art"
                             << "Art" << 13;
        QTest::newRow("Protokoll") << "ED_Protocol"
                                   << "Protocol" << 2;
    }

    void combosKeepTheirItems() {
        QFETCH(QString, combo);
        QFETCH(QString, field);
        QFETCH(int, items);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        run(w, QStringLiteral("@%1 =3,5 Return").arg(combo));
        QCOMPARE(child<QComboBox>(w, combo)->count(), items);
        QCOMPARE(w.jobs().FieldValue(field), QStringLiteral("3,5"));
        run(w, QStringLiteral("@%1 =4 Ctrl+Return").arg(combo));
        QCOMPARE(child<QComboBox>(w, combo)->count(), items);
        QCOMPARE(state(w), QStringLiteral("browse"));
        QCOMPARE(w.jobs().FieldValue(field), QStringLiteral("4"));
    }

    // Another job's name in other letter case would take over that job's line in Backup.ini.
    void caseOnlyDuplicateNameRefused() {
        text::writeLines(path("Backup.ini"),
                         {jobLine(QStringLiteral("Nacht"), QStringLiteral("s"))});
        TDatensicherung w({});
        showActive(w);
        run(w, QStringLiteral("@ED_Servername Ctrl+Ins"));
        w.jobs().SetFieldValue(QStringLiteral("Name"), QStringLiteral("NACHT"));
        run(w, QStringLiteral("=neu Ctrl+Return"));
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().message.contains(QLatin1String("\"Nacht\"")),
                 qPrintable(shown.first().message));
        QCOMPARE(state(w), QStringLiteral("insert"));
        QCOMPARE(*text::readLines(path("Backup.ini")),
                 QStringList{jobLine(QStringLiteral("Nacht"), QStringLiteral("s"))});
        // Another name goes through.
        w.jobs().SetFieldValue(QStringLiteral("Name"), QStringLiteral("Nacht2"));
        run(w, QStringLiteral("Ctrl+Return"));
        QCOMPARE(state(w), QStringLiteral("browse"));
        QCOMPARE(text::readLines(path("Backup.ini"))->size(), 2);
    }

    // The picker opens with Alt+Down or from its button reached with Tab; a path that does not
    // fit its field is refused, naming the field and its width.
    void pickedPathMustFit_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        QTest::newRow("Alt+Down, fits") << "@ED_Zielpfad Alt+Down" << 100 << true;
        QTest::newRow("Alt+Down, too long") << "@ED_Zielpfad Alt+Down" << 101 << false;
        QTest::newRow("button by keyboard, fits") << "@ED_Zielpfad Tab Space" << 60 << true;
        QTest::newRow("button by keyboard, too long") << "@ED_Zielpfad Tab Space" << 150 << false;
    }

    void pickedPathMustFit() {
        QFETCH(QString, steps);
        QFETCH(int, length);
        QFETCH(bool, taken);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        const QString chosen =
            QStringLiteral("/srv/") + QString(length - 9, u'x') + QStringLiteral(".zip");
        QCOMPARE(chosen.size(), length);
        int asked = 0;
        widgets::setFileDialogAnswerer(
            [&](QWidget*,
                const widgets::FileDialogRequest&) -> std::optional<widgets::FileDialogAnswer> {
                ++asked;
                return widgets::FileDialogAnswer{chosen, 0};
            });
        run(w, steps);
        widgets::setFileDialogAnswerer({});
        QCOMPARE(asked, 1);
        QCOMPARE(w.jobs().FieldValue(QStringLiteral("Zielpfad")), taken ? chosen : QString());
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), taken ? 0 : 1);
        if (!taken) {
            QVERIFY2(shown.first().message.contains(QLatin1String("\"Zielpfad\"")) &&
                         shown.first().message.contains(QLatin1String("100 Zeichen")),
                     qPrintable(shown.first().message));
        }
    }

    // Outside dialogs Qt gives Enter to no default button: the run page presses it.
    void enterOnTheRunPageRuns_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("job field") << "RO_Name";
        QTest::newRow("run log") << "Memo1";
        QTest::newRow("run button") << "BT_Weiter";
    }

    void enterOnTheRunPageRuns() {
        QFETCH(QString, focus);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(1);
        int runs = 0;
        connect(child<QPushButton>(w, "BT_Weiter"), &QPushButton::clicked, this, [&] { ++runs; });
        run(w, QStringLiteral("@%1 Return").arg(focus));
        QCOMPARE(runs, 1);
        QVERIFY(w.runLog().lines().last().endsWith(QLatin1String(" Programm Abbruch")));
        // Enter on the settings page moves between fields and runs nothing.
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(0);
        run(w, QStringLiteral("@ED_Servername Return"));
        QCOMPARE(runs, 1);
    }

    // A database that does not open: the check says so in its own dialog.
    void jobCheckShowsTheDatabaseError() {
        QStringList fields(21);
        fields[1] = QStringLiteral("LOCAL");
        fields[3] = path("fehlt/keine.fdb");
        text::writeLines(path("Backup.ini"), {"JOB_T=" + fields.join(u'~') + "~"});
        TDatensicherung w({});
        TpPrint print(DatabaseCredentials());
        w.setPrint(&print);
        child<QPushButton>(w, "BT_Test")->click();
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().caption, QStringLiteral("BACKUP-TEST"));
        QVERIFY2(shown.first().message.contains(QLatin1String("keine.fdb")),
                 qPrintable(shown.first().message));
        QVERIFY(w.runLog().lines().isEmpty());
    }

    static double luminance(const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    }

    // The run page's job fields are read-only text of normal contrast, not greyed out.
    void runPageFieldsReadable() {
        writeJobs();
        TDatensicherung w({});
        const QStringList fields{"Name",      "Protocol", "Art",     "Servername",
                                 "Datenpfad", "UNCPfad",  "FRFPfad", "SQLExport",
                                 "Zielpfad",  "Include",  "EMailAn", "ErrorAn"};
        for (const QString& field : fields) {
            auto* e = child<QLineEdit>(w, QStringLiteral("RO_") + field);
            QVERIFY2(e->isEnabled() && e->isReadOnly(), qPrintable(field));
            const double text = luminance(e->palette().color(QPalette::Text));
            const double base = luminance(e->palette().color(QPalette::Base));
            const double contrast = (std::max(text, base) + 0.05) / (std::min(text, base) + 0.05);
            QVERIFY2(contrast >= 4.5, qPrintable(field + u' ' + QString::number(contrast)));
        }
        QCOMPARE(child<QLineEdit>(w, "RO_Servername")->text(), QStringLiteral("sa"));
    }

    // The design size is the smallest; a larger window widens the edits and the job names.
    void minimumSizeAndExtraRoom() {
        writeJobs();
        TDatensicherung w({});
        QCOMPARE(w.minimumSize(), QSize(583, 476));
        showActive(w);
        w.resize(300, 250);
        QTRY_COMPARE(w.size(), QSize(583, 476));
        auto* grid = child<QTableView>(w, "GR_Job");
        auto* edit = child<QLineEdit>(w, "ED_Servername");
        const int gridWidth = grid->width();
        const int editWidth = edit->width();
        QVERIFY(gridWidth >= 150);
        w.resize(1200, 900);
        QTRY_COMPARE(w.size(), QSize(1200, 900));
        QVERIFY2(grid->columnWidth(JobFieldIndex(QStringLiteral("Name"))) > 200,
                 qPrintable(QString::number(grid->width())));
        QVERIFY(edit->width() > editWidth + 300);
    }

    // Every row on screen is as high as its whole text, wrapped lines included.
    void historyRowsFitTheirText() {
        text::writeLines(path("Backup.ini"), {jobLine(QStringLiteral("A"), QString())});
        QStringList protocol;
        const QString longLine = QStringLiteral("Zeile mit viel Text ").repeated(30);
        for (int i = 0; i < 500; ++i) {
            QStringList lines;
            for (int l = 0; l < 9; ++l)
                lines << QStringLiteral("10:00:%1 Schritt %2").arg(i % 60).arg(l);
            lines << longLine;
            protocol << QStringLiteral("A_01.01.2004_10:%1:%2=")
                                .arg(i / 60, 2, 10, QChar(u'0'))
                                .arg(i % 60, 2, 10, QChar(u'0')) +
                            lines.join(u'~') + u'~';
        }
        text::writeLines(path("BackUp.Pro"), protocol);
        TDatensicherung w({});
        showActive(w);
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(2);
        auto* grid = child<QTableView>(w, "GR_Historie");
        QCOMPARE(w.history()->rowCount(), 500);
        const QFontMetrics metrics = grid->fontMetrics();
        const int width = grid->columnWidth(1);
        // Nine short lines and one that wraps at least twice.
        const int wrapped = metrics.horizontalAdvance(longLine) / width;
        QVERIFY(wrapped >= 2);
        QVERIFY2(grid->rowHeight(0) >= (9 + wrapped) * metrics.lineSpacing(),
                 qPrintable(QString::number(grid->rowHeight(0))));
        // Rows scrolled into view are fitted as well.
        grid->scrollTo(w.history()->index(400, 0));
        const int first = grid->rowAt(0);
        QVERIFY(first > 300);
        for (int row = first; row <= first + 1; ++row)
            QVERIFY2(grid->rowHeight(row) >= (9 + wrapped) * metrics.lineSpacing(),
                     qPrintable(QString::number(row)));
    }
};

QTEST_MAIN(TestPages)
#include "test_pages.moc"
