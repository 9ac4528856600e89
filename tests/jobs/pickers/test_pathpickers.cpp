// The path pickers from the chosen file to the job fields, with the dialog answered here.
#include "base/basisdef.h"
#include "jobs/pickers/pickerdialogs.h"
#include "platform/widgets/dataset.h"
#include "platform/widgets/filedialogs.h"
#include "platform/widgets/tdbediteh.h"

#include <QDir>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ds;
using namespace ds::widgets;

namespace {

// Column order of the one-row job model; the model's column n holds kFields[n], which the post
// checks rely on when they index cells.
const QStringList kFields{"Servername", "Datenpfad", "UNCPfad", "Zielpfad", "FRFPfad", "SQLExport"};
using Fields = QMap<QString, QString>;

// The job before a pick; only UNCPfad varies, because the database picker leaves a nonempty
// UNCPfad alone.
Fields oldJob(const QString& uncPfad) {
    return {{"Servername", "ALTSRV"},      {"Datenpfad", "/alt/firma.gdb"},
            {"UNCPfad", uncPfad},          {"Zielpfad", "/alt/nacht.zip"},
            {"FRFPfad", "/alt/liste.frf"}, {"SQLExport", "/alt/export.sql"}};
}

} // namespace

class TestPathPickers : public QObject {
    Q_OBJECT

    QStandardItemModel model;
    TDataSet dataSet;
    // Every request the installed answerer received, in order; cleared in init so each test counts
    // only its own dialogs.
    QList<FileDialogRequest> requests;
    // What the answerer returns; an empty optional makes the dialog count as cancelled.
    std::optional<FileDialogAnswer> answer;
    // Made the current directory in initTestCase, so relative picks resolve under it (cwd in
    // pickers_data).
    QTemporaryDir workDir;

    // The data set is closed before the model is cleared, then one row is rebuilt under the
    // kFields headers and the data set reopened on it.
    void loadJob(const Fields& fields) {
        dataSet.Close();
        model.clear();
        model.setHorizontalHeaderLabels(kFields);
        QList<QStandardItem*> row;
        for (const QString& f : kFields)
            row.append(new QStandardItem(fields.value(f)));
        model.appendRow(row);
        dataSet.setModel(&model);
        dataSet.Open();
    }
    Fields currentFields() const {
        Fields result;
        for (const QString& f : kFields)
            result.insert(f, dataSet.FieldByName(f)->AsString());
        return result;
    }
    // No parent widget; the lambda reads field values from the data set at call time, so the
    // picker sees edits that are not yet posted. The result holds the field writes, or nothing
    // when the dialog was cancelled.
    std::optional<FieldWrites> pick(PathPicker picker) {
        return RunPathPicker(picker, nullptr, [this](const QString& field) {
            return dataSet.FieldByName(field)->AsString();
        });
    }

private slots:
    void initTestCase() {
        // "SRV1" is the computer name that picks of local paths write into Servername.
        CreateBasisDef(QStringLiteral("/opt/ds/Datensicherung"));
        BasisDef().SetValue(QStringLiteral("RechnerName"), QStringLiteral("SRV1"));
        QVERIFY(workDir.isValid());
        QVERIFY(QDir::setCurrent(workDir.path()));
        // Every file dialog goes through this lambda instead of a window: it records the request
        // and returns the prepared answer.
        setFileDialogAnswerer([this](QWidget*, const FileDialogRequest& r) {
            requests.append(r);
            return answer;
        });
    }
    void cleanupTestCase() {
        setFileDialogAnswerer({});
        DestroyBasisDef();
    }
    void init() {
        requests.clear();
        // Fresh shared dialogs for each test, since they remember folder, file and filter entry
        // from one pick to the next.
        OpenDialog() = TFileDialog(FileDialogKind::Open, OpenDialogFilter());
        SaveDialog() = TFileDialog(FileDialogKind::Save, SaveDialogFilter());
    }

    void pickers_data() {
        QTest::addColumn<int>("picker");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("uncBefore");
        QTest::addColumn<Fields>("changed"); // fields that differ from the old job afterwards
        QTest::addColumn<bool>("saveDialog");
        // The filter entry the dialog is opened with, counting from 1 in the lists that
        // filterLists checks (1 = *.gdb or *.zip, 3 = *.frf in the open list).
        QTest::addColumn<int>("entry");

        const int db = int(PathPicker::Datenpfad);
        const QString cwd = QDir::currentPath();
        QTest::newRow("local file") << db << "/srv/daten/firma.gdb"
                                    << ""
                                    << Fields{{"Servername", "SRV1"},
                                              {"Datenpfad", "/srv/daten/firma.gdb"},
                                              {"UNCPfad", "/srv/daten/"}}
                                    << false << 1;
        QTest::newRow("drive of this computer") << db << "D:\\Daten\\firma.gdb"
                                                << ""
                                                << Fields{{"Servername", "SRV1"},
                                                          {"Datenpfad", "D:\\Daten\\firma.gdb"},
                                                          {"UNCPfad", "D:\\Daten\\"}}
                                                << false << 1;
        // A share mounted here: still this computer's name, the path as this computer sees it.
        QTest::newRow("mounted share") << db << "/mnt/dbsrv/daten/firma.gdb"
                                       << ""
                                       << Fields{{"Servername", "SRV1"},
                                                 {"Datenpfad", "/mnt/dbsrv/daten/firma.gdb"},
                                                 {"UNCPfad", "/mnt/dbsrv/daten/"}}
                                       << false << 1;
        // A UNC name is split: the host goes to Servername, the path after the host to Datenpfad,
        // and the folder with its trailing backslash to the empty UNCPfad.
        QTest::newRow("unc name") << db << "\\\\dbsrv\\daten\\firma.gdb"
                                  << ""
                                  << Fields{{"Servername", "dbsrv"},
                                            {"Datenpfad", "daten\\firma.gdb"},
                                            {"UNCPfad", "\\\\dbsrv\\daten\\"}}
                                  << false << 1;
        // Without a backslash after the host, Servername becomes empty, Datenpfad keeps the whole
        // text and UNCPfad is only the two leading backslashes.
        QTest::newRow("unc without share")
            << db << "\\\\dbsrv"
            << "" << Fields{{"Servername", ""}, {"Datenpfad", "\\\\dbsrv"}, {"UNCPfad", "\\\\"}}
            << false << 1;
        // UNCPfad already holds "/vorher/", so the database picker leaves it and only two fields
        // change.
        QTest::newRow("UNCPfad kept")
            << db << "\\\\dbsrv\\daten\\firma.gdb"
            << "/vorher/" << Fields{{"Servername", "dbsrv"}, {"Datenpfad", "daten\\firma.gdb"}}
            << false << 1;
        // A 60-character host and a 120-character path: Servername is cut to 50 characters and
        // Datenpfad to 100, while UNCPfad keeps the full host.
        QTest::newRow("long names cut")
            << db << "\\\\" + QString(60, 's') + "\\" + QString(120, 'p') << ""
            << Fields{{"Servername", QString(50, 's')},
                      {"Datenpfad", QString(100, 'p')},
                      {"UNCPfad", "\\\\" + QString(60, 's') + "\\"}}
            << false << 1;
        // The UNC picker itself replaces UNCPfad even when it was set.
        QTest::newRow("unc folder replaces")
            << int(PathPicker::UncPfad) << "\\\\dbsrv\\daten\\firma.gdb"
            << "/vorher/" << Fields{{"UNCPfad", "\\\\dbsrv\\daten\\"}} << false << 1;
        // "sicher/../daten/firma.gdb" is made absolute and cleaned against the working directory,
        // and only its folder with a trailing slash is kept: cwd + "/daten/".
        QTest::newRow("unc folder made absolute")
            << int(PathPicker::UncPfad) << "sicher/../daten/firma.gdb"
            << "" << Fields{{"UNCPfad", cwd + "/daten/"}} << false << 1;
        QTest::newRow("zip full name")
            << int(PathPicker::Zip) << "/backup/nacht.zip"
            << "" << Fields{{"Zielpfad", "/backup/nacht.zip"}} << true << 1;
        QTest::newRow("report") << int(PathPicker::Report) << "/vorlagen/liste.frf"
                                << "" << Fields{{"FRFPfad", "/vorlagen/liste.frf"}} << false << 3;
        const QString longReport = "/vorlagen/" + QString(45, 'r') + ".frf";
        // "/vorlagen/" (10) plus 45 r's plus ".frf" (4) is 59 characters; FRFPfad keeps the first
        // 50.
        QTest::newRow("report cut to 50") << int(PathPicker::Report) << longReport << ""
                                          << Fields{{"FRFPfad", longReport.left(50)}} << false << 3;
        QTest::newRow("sql export")
            << int(PathPicker::SqlExport) << "abfragen/export.sql"
            << "" << Fields{{"SQLExport", cwd + "/abfragen/export.sql"}} << false << 4;
    }
    void pickers() {
        QFETCH(int, picker);
        QFETCH(QString, chosen);
        QFETCH(QString, uncBefore);
        QFETCH(Fields, changed);
        QFETCH(bool, saveDialog);
        QFETCH(int, entry);

        loadJob(oldJob(uncBefore));
        answer = FileDialogAnswer{chosen, 0};
        // The row stores the picker as int, so it is cast back to the enum here.
        const auto writes = pick(PathPicker(picker));
        QVERIFY(writes.has_value());
        // The picker only returns writes; applying them puts the data set in edit state without
        // posting.
        ApplyFieldWrites(dataSet, *writes);

        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().kind, saveDialog ? FileDialogKind::Save : FileDialogKind::Open);
        QCOMPARE(requests.first().filterIndex, entry);

        // Expected result: the old job with the row's changed fields laid over it.
        Fields expected = oldJob(uncBefore);
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            expected.insert(it.key(), it.value());
        QCOMPARE(dataSet.State(), DataSetState::Edit);
        QCOMPARE(currentFields(), expected);
        // After posting, each model cell must match, which shows the writes reach the model and
        // not only the edit buffer.
        dataSet.Post();
        for (const QString& f : kFields)
            QCOMPARE(model.item(0, int(kFields.indexOf(f)))->text(), expected.value(f));
    }

    void cancelLeavesJobAlone_data() {
        QTest::addColumn<int>("picker");
        QTest::addColumn<bool>("editing");
        // Every picker value from Datenpfad to SqlExport, once while browsing and once with an
        // unposted edit pending.
        for (int p = int(PathPicker::Datenpfad); p <= int(PathPicker::SqlExport); ++p) {
            QTest::addRow("picker %d browsing", p) << p << false;
            QTest::addRow("picker %d editing", p) << p << true;
        }
    }
    void cancelLeavesJobAlone() {
        QFETCH(int, picker);
        QFETCH(bool, editing);
        loadJob(oldJob(QString()));
        // The pending Zielpfad edit must survive a cancel: neither posted nor reverted.
        if (editing) {
            dataSet.Edit();
            dataSet.FieldByName("Zielpfad")->setAsString("/neu.zip");
        }
        const Fields before = currentFields();
        answer.reset();
        QVERIFY(!pick(PathPicker(picker)).has_value());
        QCOMPARE(dataSet.State(), editing ? DataSetState::Edit : DataSetState::Browse);
        QCOMPARE(currentFields(), before);
        // A cancel leaves the shared dialogs without a remembered file name.
        QVERIFY(OpenDialog().FileName().isEmpty());
        QVERIFY(SaveDialog().FileName().isEmpty());
    }

    // The dialogs are shared (with the script tab too): folder, file and entry carry over.
    void dialogsRememberFileAndEntry() {
        loadJob(oldJob(QString()));
        // The user picks filter entry 5, and the open dialog keeps it.
        answer = FileDialogAnswer{"/srv/daten/firma.gdb", 5};
        QVERIFY(pick(PathPicker::Datenpfad));
        QCOMPARE(OpenDialog().FilterIndex(), 5);

        answer = FileDialogAnswer{"/vorlagen/liste.frf", 0};
        // Datenpfad's folder is not here, so the report picker opens in the folder and file of the
        // last choice, but with its own entry 3 instead of the remembered 5.
        QVERIFY(pick(PathPicker::Report));
        QCOMPARE(requests.last().directory, QStringLiteral("/srv/daten"));
        QCOMPARE(requests.last().fileName, QStringLiteral("firma.gdb"));
        QCOMPARE(requests.last().filterIndex, 3);

        // The script tab saves a program file with entry 3; the zip picker keeps that entry.
        answer = FileDialogAnswer{"/skripte/pruefen.pas", 3};
        // The save dialog used directly, as the script tab does; its state is then seen by the zip
        // picker.
        QVERIFY(SaveDialog().Execute());
        answer = FileDialogAnswer{"/backup/nacht.zip", 0};
        QVERIFY(pick(PathPicker::Zip));
        // The zip picker keeps the entry (3) and folder that the save dialog had last, not entry 1
        // as in "zip full name".
        QCOMPARE(requests.last().filterIndex, 3);
        QCOMPARE(requests.last().directory, QStringLiteral("/skripte"));
        QCOMPARE(requests.last().filter, SaveDialogFilter());
    }

    // The dialog opens in the folder the field points to when that folder is here (with the
    // file's name proposed), a relative name counting from the program's home; otherwise in
    // the folder of the file chosen last, and before any choice in the program's home.
    void dialogStartsWhereTheFieldPoints_data() {
        QTest::addColumn<int>("picker");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("fileName");
        const QString here = workDir.path();
        QTest::newRow("report template")
            << int(PathPicker::Report) << here + "/vorlagen/liste.frf" << here + "/vorlagen"
            << "liste.frf";
        QTest::newRow("new file in a folder that is here")
            << int(PathPicker::Zip) << here + "/vorlagen/neu.zip" << here + "/vorlagen"
            << "neu.zip";
        QTest::newRow("folder of the UNC path")
            << int(PathPicker::UncPfad) << here + "/vorlagen/" << here + "/vorlagen"
            << "";
        QTest::newRow("relative export file")
            << int(PathPicker::SqlExport) << "vorlagen/abfrage.sql" << here + "/vorlagen"
            << "abfrage.sql";
        QTest::newRow("folder not here: last choice")
            << int(PathPicker::Datenpfad) << "/gibtsnicht/firma.gdb"
            << "/zuletzt"
            << "gewaehlt.gdb";
        QTest::newRow("empty field: last choice") << int(PathPicker::Report) << ""
                                                  << "/zuletzt"
                                                  << "gewaehlt.gdb";
    }
    void dialogStartsWhereTheFieldPoints() {
        QFETCH(int, picker);
        QFETCH(QString, value);
        // HomePath is set to the work folder for relative names and restored before the
        // comparisons, so a failing check does not leave it changed for later tests.
        const QString home = BasisDef().GetValue(QStringLiteral("HomePath"));
        BasisDef().SetValue(QStringLiteral("HomePath"), workDir.path() + u'/');
        QVERIFY(QDir(workDir.path()).mkpath(QStringLiteral("vorlagen")));
        // Both dialogs remember /zuletzt/gewaehlt.gdb as the last choice, the fallback for rows
        // whose field folder is missing or empty.
        OpenDialog().setFileName(QStringLiteral("/zuletzt/gewaehlt.gdb"));
        SaveDialog().setFileName(QStringLiteral("/zuletzt/gewaehlt.gdb"));
        Fields job = oldJob(QString());
        // PickerField gives the field the picker fills, so only that field takes the row's value.
        job.insert(PickerField(PathPicker(picker)), value);
        loadJob(job);
        answer.reset();
        // The answer is empty, so the pick is cancelled; only the directory and file name of the
        // request are checked.
        QVERIFY(!pick(PathPicker(picker)));
        BasisDef().SetValue(QStringLiteral("HomePath"), home);
        QCOMPARE(requests.size(), 1);
        QTEST(requests.last().directory, "directory");
        QTEST(requests.last().fileName, "fileName");
    }

    // The edits of the job settings with their ellipsis buttons: pick, see, post.
    void editButtonsFillTheJob() {
        loadJob(oldJob(QString()));
        // The data source connects the three edits to dataSet; the edits belong to form and go
        // with it.
        TDataSource source;
        source.setDataSet(&dataSet);
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        TDBEditEh* daten = new TDBEditEh(&form);
        TDBEditEh* unc = new TDBEditEh(&form);
        TDBEditEh* server = new TDBEditEh(&form);
        const std::pair<TDBEditEh*, const char*> edits[] = {
            {daten, "Datenpfad"}, {unc, "UNCPfad"}, {server, "Servername"}};
        for (const auto& [edit, field] : edits) {
            edit->setDataSource(&source);
            edit->setDataField(QString::fromLatin1(field));
            layout->addWidget(edit);
        }
        // Only the database and UNC edits get picker buttons; the server edit just shows what the
        // database pick writes.
        AttachPathPicker(*daten, PathPicker::Datenpfad, dataSet);
        AttachPathPicker(*unc, PathPicker::UncPfad, dataSet);
        form.show();
        QApplication::setActiveWindow(&form);
        // Key clicks and mouse clicks need the form to be the active window.
        QVERIFY(QTest::qWaitForWindowActive(&form));

        answer = FileDialogAnswer{"\\\\dbsrv\\daten\\firma.gdb", 0};
        // The first ellipsis button runs the database picker; all three edits then show its writes
        // while the data set stays in edit state.
        QTest::mouseClick(daten->EditButton(0), Qt::LeftButton);
        QCOMPARE(dataSet.State(), DataSetState::Edit);
        QCOMPARE(server->text(), QStringLiteral("dbsrv"));
        QCOMPARE(daten->text(), QStringLiteral("daten\\firma.gdb"));
        QCOMPARE(unc->text(), QStringLiteral("\\\\dbsrv\\daten\\"));

        // Alt+Down in the edit clicks its button; typing in the edit is replaced by the pick.
        unc->setFocus();
        QTest::keyClicks(unc, QStringLiteral("getippt"));
        answer = FileDialogAnswer{"/srv/neu/firma.gdb", 0};
        // The UNC picker replaces the typed "getippt" with the folder "/srv/neu/" and leaves
        // Datenpfad as the database pick set it.
        QTest::keyClick(unc, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(unc->text(), QStringLiteral("/srv/neu/"));
        QCOMPARE(daten->text(), QStringLiteral("daten\\firma.gdb"));

        answer.reset();
        // A cancelled pick leaves the edit's text unchanged.
        QTest::mouseClick(daten->EditButton(0), Qt::LeftButton);
        QCOMPARE(daten->text(), QStringLiteral("daten\\firma.gdb"));

        dataSet.Post();
        // Columns 0, 1 and 2 are Servername, Datenpfad and UNCPfad, as in kFields.
        QCOMPARE(model.item(0, 0)->text(), QStringLiteral("dbsrv"));
        QCOMPARE(model.item(0, 1)->text(), QStringLiteral("daten\\firma.gdb"));
        QCOMPARE(model.item(0, 2)->text(), QStringLiteral("/srv/neu/"));
        // Two picks and the cancelled one each made one request.
        QCOMPARE(requests.size(), 3);
    }

    // Without a display and without an answerer the dialog counts as cancelled at once.
    void headlessDialogCancels() {
        // The answerer is reinstalled before the checks, so a failing QVERIFY does not leave later
        // tests without one.
        setFileDialogAnswerer({});
        const bool chosen = OpenDialog().Execute();
        setFileDialogAnswerer([this](QWidget*, const FileDialogRequest& r) {
            requests.append(r);
            return answer;
        });
        QVERIFY(!chosen);
        QVERIFY(OpenDialog().FileName().isEmpty());
    }

    void filterLists() {
        QCOMPARE(OpenDialog().Filter(),
                 QStringLiteral("Interbase-Datenbanken (*.gdb)|*.gdb|Interbase-Backup-Dateien "
                                "(*.gbk)|*.gbk|Reportfiles (*.frf)|*.frf|Programmfiles "
                                "(*.pas)|*.pas|Alle Dateien (*.*)|*.*"));
        QCOMPARE(SaveDialog().Filter(),
                 QStringLiteral("Archiv-Datein (*.zip)|*.zip|Reportfiles (*.frf)|*.frf|"
                                "Programmfiles (*.pas)|*.pas|Alle Dateien (*.*)|*.*"));
        // NameFiltersOf keeps the label of each "label|pattern" pair; five pairs give five
        // filters.
        const QStringList shown = NameFiltersOf(OpenDialog().Filter());
        QCOMPARE(shown.size(), 5);
        QCOMPARE(shown.first(), QStringLiteral("Interbase-Datenbanken (*.gdb)"));
#ifndef Q_OS_WIN
        // Outside Windows, "*.*" is shown as "*", so names without a dot match too.
        QCOMPARE(shown.last(), QStringLiteral("Alle Dateien (*)")); // also names without a dot
#endif
    }
};

QTEST_MAIN(TestPathPickers)
#include "test_pathpickers.moc"
