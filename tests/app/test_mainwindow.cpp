/*
 * Drives the main window TDatensicherung through its widgets, which harness::child finds by object
 * name, and through its public slots and accessors. BasisDef takes the temporary folder as the
 * program folder. Each test writes Backup.ini and BackUp.Pro there, builds a fresh window that
 * reads them, and then checks the job table, the run log, the files and the dialogs collected by
 * takeShownDialogs. initTestCase has to create BasisDef before any window is built, and init
 * deletes both files and clears the collected dialogs, so every test starts with no jobs and no
 * protocol.
 */
#include "app/historymodel.h"
#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/messagedialog.h"
#include "harness/peers.h"
#include "harness/smtptestserver.h"
#include "harness/widgets.h"
#include "platform/firebird/dbcredentials.h"
#include "platform/firebird/dsql.h"
#include "platform/firebird/service.h"
#include "platform/text/textfile.h"
#include "platform/widgets/filedialogs.h"
#include "platform/widgets/tdbediteh.h"
#include "report/tpprint.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using harness::child;
using namespace ds;

class TestMainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // The German default locale makes formatted dates match the expected strings. The program path
    // lies inside the temporary folder, so ExePath is that folder with a trailing slash.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        CreateBasisDef(path("datensicherung"));
        QCOMPARE(BasisDef().GetValue("ExePath"), m_dir.path() + "/");
    }
    void init() {
        QFile::remove(path("Backup.ini"));
        QFile::remove(path("BackUp.Pro"));
        takeShownDialogs();
    }
    void cleanupTestCase() { DestroyBasisDef(); }

    void pagesAndCaptions() {
        TDatensicherung w({});
        QCOMPARE(w.windowTitle(), QStringLiteral("Datensicherung"));
        auto* tabs = child<QTabWidget>(w, "PageControl");
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        QCOMPARE(captions,
                 (QStringList{"&Einstellungen", "A&usführen", "&Historie", "QOR-&Pascal"}));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(child<QPushButton>(w, "BT_Weiter")->text(), QStringLiteral("Ausführen"));
        QVERIFY(child<QPushButton>(w, "BT_Weiter")->isDefault());
        QCOMPARE(child<QPushButton>(w, "BT_Test")->text(), QStringLiteral("Testen"));
        // ED_Art must offer 13 entries, and the second ED_Mandant entry must read "1 - eindeutige
        // Datei".
        QCOMPARE(child<QComboBox>(w, "ED_Art")->count(), 13);
        QCOMPARE(child<QComboBox>(w, "ED_Mandant")->itemText(1),
                 QStringLiteral("1 - eindeutige Datei"));
        QStringList labels;
        for (auto* l : w.findChildren<QLabel*>())
            labels << l->text();
        // Labels are checked by containment, so their order and any duplicates don't matter.
        // fromUtf8 is needed for "eMail-Empfänger".
        for (const char* expected : {"Protokoll",       "Art",         "Servername",
                                     "Datenpfad",       "UncPfad",     "Report",
                                     "Ausgabe",         "SQL-Export",  "Zip-Pfad",
                                     "File1;File2; ..", "Kommentar",   "Archivart",
                                     "Password",        "Smtp-Server", "Username",
                                     "Absender",        "Auth.Server", "Passwort",
                                     "eMail",           "Anhang",      "Immer ,",
                                     "Fehler ,",        "Prot",        "Server",
                                     "UNC-Pfad",        "Zip-Ziel",    "Inclusiv",
                                     "eMail-Empfänger", "Immer",       "Fehler"})
            QVERIFY2(labels.contains(QString::fromUtf8(expected)), expected);
    }

    // With false, ShowStatus only sets the label. With true it also appends to the run log, one
    // line per line break: "eins\nzwei\r\ndrei" gives 3 lines. Empty text clears the label and
    // adds no line.
    void statusAndRunLog() {
        TDatensicherung w({});
        auto* label = child<QLabel>(w, "Label5");
        auto* memo = child<QPlainTextEdit>(w, "Memo1");
        w.ShowStatus(false, "gbak: writing data");
        QCOMPARE(label->text(), QStringLiteral("gbak: writing data"));
        QVERIFY(w.runLog().lines().isEmpty());
        w.ShowStatus(true, "eins\nzwei\r\ndrei");
        QCOMPARE(w.runLog().lines().size(), 3);
        QCOMPARE(memo->toPlainText().split('\n').size(), 3);
        w.ShowStatus(true, "");
        QCOMPARE(label->text(), QString());
        QCOMPARE(w.runLog().lines().size(), 3);
    }

    void statusLineRepaintsOnlyItself() {
        // Every output line of a backup or restore goes to the status line: a new text of as
        // many lines as the last one must not lay out and repaint the rest of the window.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        TDatensicherung w({});
        // Tab 1 is made current so that RO_Servername and the status label are on screen, where a
        // relayout would repaint them.
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* label = child<QLabel>(w, "Label5");
        auto* field = child<QLineEdit>(w, "RO_Servername");
        field->installEventFilter(&counter);
        w.ShowStatus(false, "BackUP GBAK:WRITING DATA FOR TABLE BUCHUNG");
        // The first text may change the layout, so the test waits for its paints to happen before
        // the counter is reset.
        QTest::qWait(50);
        counter.paints = 0;
        // Twenty texts of one line each, the same line count as the text before them.
        for (int i = 1; i <= 20; ++i)
            w.ShowStatus(false, QStringLiteral("BackUP GBAK:%1 RECORDS WRITTEN").arg(i * 10000));
        QCOMPARE(counter.paints, 0);
        // A text of more lines still shows whole, and the line shrinks back after it.
        const int oneLine = label->height();
        // This two-line error text has to make the label taller. processEvents lets the new layout
        // take effect before the heights are compared.
        w.ShowStatus(true, "--> Fehler beim BackUp der Datenbank \":x\"!\nSystemfehler: \"y\"");
        QCoreApplication::processEvents();
        QVERIFY(label->height() >= label->sizeHint().height());
        QVERIFY(label->height() > oneLine);
        w.ShowStatus(false, "Restore ");
        QCoreApplication::processEvents();
        QCOMPARE(label->height(), oneLine);
    }

    void editingPostsWhenTheTabChanges() {
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A new job named "Neu" is appended, then "dbserver" is typed into ED_Servername, which
        // has the focus.
        w.jobs().Append();
        w.jobs().SetFieldValue("Name", "Neu");
        auto* server = child<QLineEdit>(w, "ED_Servername");
        server->setFocus();
        QTest::keyClicks(server, "dbserver");
        // The edit writes its typing into the job when it is left (Escape can still undo it).
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(2);
        // Changing the tab posts the record: the field and its read-only mirror hold the text, the
        // table is back in Browse, and Backup.ini has it as the third field,
        // "JOB_Neu=~~dbserver~".
        QCOMPARE(w.jobs().FieldValue("Servername"), QStringLiteral("dbserver"));
        QCOMPARE(child<QLineEdit>(w, "RO_Servername")->text(), QStringLiteral("dbserver"));
        QCOMPARE(w.jobs().state(), JobTable::State::Browse);
        QVERIFY(text::readLines(path("Backup.ini"))->first().startsWith("JOB_Neu=~~dbserver~"));
    }

    void historyOfCurrentJob() {
        text::writeLines(path("Backup.ini"), {"JOB_A=~~~~~~~~~~~~~~~~~~~~~"});
        text::writeLines(path("BackUp.Pro"),
                         {"A_01.01.2004_10:00:00=alt~", "B_01.01.2004_11:00:00=b~",
                          "A_02.01.2004_10:00:00=neu~zweite~"});
        TDatensicherung w({});
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(2);
        HistoryModel* h = w.history();
        // Only the two entries of job A are listed, and the newer one, from 02.01.2004, is in row
        // 0. The B entry is left out.
        QCOMPARE(h->rowCount(), 2);
        QCOMPARE(h->index(0, 0).data().toString(), QStringLiteral("02.01.2004_10:00:00"));
        // The memo shows the current entry's fields one per line: "neu~zweite~" becomes
        // "neu\nzweite\n".
        QCOMPARE(child<QPlainTextEdit>(w, "MemoHistorie")->toPlainText(),
                 QStringLiteral("neu\nzweite\n"));
    }

    void jobCheckFromTheButton() {
        // Nothing listens on port 1: the check stops at the server with its first message.
        QStringList fields(21);
        // Field 1 is the protocol, and field 2 is the server written as host/port.
        fields[1] = "TCP";
        fields[2] = "127.0.0.1/1";
        fields[3] = path("fehlt.fdb");
        text::writeLines(path("Backup.ini"), {"JOB_T=" + fields.join(u'~') + "~"});
        TDatensicherung w({});
        TpPrint print(DatabaseCredentials());
        w.setPrint(&print);
        auto* button = child<QPushButton>(w, "BT_Test");
        auto* run = child<QPushButton>(w, "BT_Weiter");
        QList<DialogRequest> shown;
        bool enabledMeanwhile = true;
        // The presenter notes whether either button is still enabled while the dialog is shown,
        // and it answers every dialog with mrOk.
        setDialogPresenter([&](const DialogRequest& request) {
            enabledMeanwhile = button->isEnabled() || run->isEnabled();
            shown << request;
            return int(mrOk);
        });
        button->click();
        // The presenter is cleared because the lambda refers to this test's local variables.
        setDialogPresenter(nullptr);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).caption, QStringLiteral("BACKUP-TEST"));
        QCOMPARE(shown.at(0).message, QStringLiteral("Keine Server aktiv"));
        // Both buttons are disabled while the check runs and enabled again afterwards. The run
        // context holds the TCP protocol, and the check adds nothing to the run log.
        QVERIFY(!enabledMeanwhile);
        QVERIFY(button->isEnabled());
        QVERIFY(run->isEnabled());
        QCOMPARE(w.runContext().protocol, int(fb::Tcp));
        QVERIFY(w.runLog().lines().isEmpty());
    }

    void noJobCheckDuringARun() {
        QDir(m_dir.path()).mkpath("unc");
        text::writeLines(path("Backup.ini"), {"JOB_R=7~~~~~" + path("unc") + QString(16, u'~')});
        TDatensicherung w({});
        auto* check = child<QPushButton>(w, "BT_Test");
        bool enabledMeanwhile = true;
        // The database-replace step is replaced by a lambda that records the check button's state
        // and reports success, so the job of type 7 runs to its end with exit code 0.
        w.steps().replaceDatabaseFile = [&] {
            enabledMeanwhile = check->isEnabled();
            return true;
        };
        child<QPushButton>(w, "BT_Weiter")->click();
        QCOMPARE(w.exitCode(), 0);
        QVERIFY(!enabledMeanwhile);
        QVERIFY(check->isEnabled());
    }

    void runFromTheButton() {
        QDir(m_dir.path()).mkpath("unc");
        {
            // Step 7 puts only whole databases live: an empty one of the embedded engine.
            ds::fb::AttachOptions options;
            options.config = ds::fb::providerConfig(ds::fb::Local);
            ds::fb::Attachment db;
            // Creates the empty database new_NEU.GDB, owned by SYSDBA with an empty password. The
            // job names new.gdb, which must exist after the run.
            db.create(path("new_NEU.GDB"), {QStringLiteral("SYSDBA"), {}}, options);
            db.detach();
        }
        text::writeLines(path("Backup.ini"),
                         {"JOB_R=7~~~" + path("new.gdb") + "~~" + path("unc") + QString(16, u'~')});
        TDatensicherung w({});
        child<QPushButton>(w, "BT_Weiter")->click();
        QCOMPARE(w.exitCode(), 0);
        QVERIFY(QFile::exists(path("new.gdb")));
        // After the run the "Ausführen" tab is current, the run button is enabled again, the log
        // ends with success, and the protocol's first entry starts with the job name.
        QCOMPARE(child<QTabWidget>(w, "PageControl")->currentIndex(), 1);
        QVERIFY(child<QPushButton>(w, "BT_Weiter")->isEnabled());
        QVERIFY(w.runLog().lines().last().endsWith(" Erfolgreich beendet"));
        QVERIFY(text::readLines(path("BackUp.Pro"))->first().startsWith("R_"));
    }

    void failedRunMailsBothLists() {
        SmtpTestServer server;
        const QString why = server.start(SmtpTestServer::Mode::Open);
        // Without a local SMTP server the test is skipped or fails with the reason start()
        // returned.
        if (!why.isEmpty())
            DS_SKIP_OR_FAIL(qPrintable(why));
        QDir(m_dir.path()).mkpath("unc");
        // Step 7 without a restored file fails; the run then mails ErrorAn, then EMailAn.
        QStringList fields(21);
        fields[0] = "Replace=7";
        fields[3] = path("fehlt.gdb");
        fields[5] = path("unc");
        // Fields 6 to 10 hold the SMTP host, a user name, the sender, and the two recipient lists.
        fields[6] = server.host();
        fields[7] = "Backup";
        fields[8] = "backup@firma.de";
        fields[9] = "admin@firma.de";
        fields[10] = "Chef <chef@firma.de>";
        text::writeLines(path("Backup.ini"), {"JOB_Nacht=" + fields.join(u'~') + "~"});
        TDatensicherung w({});
        w.BT_WeiterClick();
        QCOMPARE(w.exitCode(), 1);
        // Both messages must carry the same subject, with the job name and two spaces before "F E
        // H L E R !".
        QCOMPARE(server.messageCount(), 2);
        const QString subject = header(server.message(1), "Subject");
        QVERIFY2(subject.startsWith("QOR-Datensicherung vom ") &&
                     subject.endsWith(" Job: Nacht  F E H L E R !"),
                 qPrintable(subject));
        QCOMPARE(header(server.message(2), "Subject"), subject);
        const QString protocol = text::readLines(path("BackUp.Pro"))->first();
        // A recipient with a display name is written whole inside the angle brackets, and the
        // entry closes with " Programm Abbruch~".
        QVERIFY(protocol.contains(" eMail an <Chef <chef@firma.de>> versendet~"));
        QVERIFY(protocol.contains(" eMail an <admin@firma.de> versendet~"));
        QVERIFY(protocol.endsWith(" Programm Abbruch~"));
    }

    void zipAndUnzipFromTheButton() {
        QDir(m_dir.path()).mkpath("quelle");
        QDir(m_dir.path()).mkpath("ziel");
        text::writeLines(path("quelle/setup.ini"), {"a=1"});
        QStringList fields(21);
        fields[0] = "Zip=5";
        fields[4] = path("ziel/Archiv.zip");
        fields[5] = path("quelle");
        fields[13] = "Kommentar";
        // Field 14 limits the archive to *.ini files, field 13 is the comment, and field 16 is
        // "0".
        fields[14] = "*.ini";
        fields[16] = "0";
        text::writeLines(path("Backup.ini"), {"JOB_Z=" + fields.join(u'~') + "~"});
        {
            TDatensicherung w({});
            w.BT_WeiterClick();
            QCOMPARE(w.exitCode(), 0);
        }
        QVERIFY(QFile::exists(path("ziel/Archiv.zip")));
        fields[0] = "Unzip=6";
        // For Unzip=6, field 5 is the folder the archive is unpacked into, which must then hold
        // setup.ini with its content.
        fields[5] = path("ziel");
        text::writeLines(path("Backup.ini"), {"JOB_Z=" + fields.join(u'~') + "~"});
        TDatensicherung w({});
        w.BT_WeiterClick();
        QCOMPARE(w.exitCode(), 0);
        QCOMPARE(*text::readLines(path("ziel/setup.ini")), QStringList{"a=1"});
    }

    void clipboardImportWritesTheJobFile() {
        text::writeLines(path("Backup.ini"), {"JOB_Alt=1~~~~~~~~~~~~~~~~~~~~~"});
        QGuiApplication::clipboard()->setText("JOB_Neu=Sichern=3,4,5~TCP~~~~~~~~~~~~~~~~~~~\r\n"
                                              "Kopfzeile\nJOB_Alt=2~~~~~~~~~~~~~~~~~~~~~\n");
        // The "clipboard" argument imports the JOB_ lines on the clipboard; the line "Kopfzeile"
        // is ignored. JOB_Alt is replaced by its clipboard version, and JOB_Neu is padded to the
        // full number of fields and becomes current.
        TDatensicherung w("clipboard");
        QCOMPARE(w.jobs().RecordCount(), 2);
        QCOMPARE(w.jobs().FieldValue("Name"), QStringLiteral("Neu"));
        QCOMPARE(*text::readLines(path("Backup.ini")),
                 (QStringList{"JOB_Alt=2~~~~~~~~~~~~~~~~~~~~~",
                              "JOB_Neu=Sichern=3,4,5~TCP" + QString(20, u'~')}));
    }

    // A row that cannot be stored (no name, a character Backup.ini cannot hold) is left out
    // and named; the jobs after it are still imported.
    void clipboardImportLeavesOutWhatCannotBeStored() {
        text::writeLines(path("Backup.ini"), {"JOB_Alt=1~~~~~~~~~~~~~~~~~~~~~"});
        QGuiApplication::clipboard()->setText(
            QStringLiteral("JOB_Eins=1~~~~~~~~~~~~~~~~~~~~~\r\n"
                           "JOB_=2~~~~~~~~~~~~~~~~~~~~~\r\n"
                           "JOB_Zwei=3~~~~~~~~~~~~~~~~~~~~~\r\n"
                           "JOB_Pfeil=4 → 5~~~~~~~~~~~~~~~~~~~~~\r\n"));
        // The argument is given in capitals here, while the test above uses lower case.
        TDatensicherung w("CLIPBOARD");
        QCOMPARE(w.jobs().RecordCount(), 2);
        QCOMPARE(w.jobs().state(), JobTable::State::Browse);
        QCOMPARE(w.jobs().FieldValue("Name"), QStringLiteral("Eins"));
        QCOMPARE(w.jobs().value(1, JobFieldIndex("Name")), QStringLiteral("Zwei"));
        const auto shown = takeShownDialogs();
        // Three dialogs are shown. The first asks for the missing name, and the last lists the
        // rejected rows by their clipboard line numbers, 2 and 4. The middle one is not checked.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0).message, QStringLiteral("Bitte Namen eingeben"));
        QCOMPARE(shown.at(2).message,
                 QStringLiteral("Nicht übernommen: Zeile 2 (JOB_), Zeile 4 (JOB_Pfeil)"));
        QCOMPARE(*text::readLines(path("Backup.ini")),
                 (QStringList{"JOB_Alt=1~~~~~~~~~~~~~~~~~~~~~", "JOB_Eins=1~~~~~~~~~~~~~~~~~~~~~",
                              "JOB_Zwei=3~~~~~~~~~~~~~~~~~~~~~"}));
    }

    void pickersFillTheCurrentJob() {
        text::writeLines(path("Backup.ini"), {"JOB_A=~~~~~~~~~~~~~~~~~~~~~"});
        TDatensicherung w({});
        QString answer;
        // The answerer stands in for the file dialog, so no dialog opens. Each pick sets the
        // answer and then clicks edit button 0 of the named TDBEditEh.
        widgets::setFileDialogAnswerer(
            [&](QWidget*,
                const widgets::FileDialogRequest&) -> std::optional<widgets::FileDialogAnswer> {
                return widgets::FileDialogAnswer{answer, 0};
            });
        auto pick = [&](const char* edit, const QString& file) {
            answer = file;
            QTest::mouseClick(child<widgets::TDBEditEh>(w, edit)->EditButton(0), Qt::LeftButton);
        };
        pick("ED_Datenpfad", "/srv/daten/firma.gdb");
        pick("ED_Zielpfad", "/srv/zip/Firma.zip");
        pick("ED_FRFPfad", "/srv/report/liste.frf");
        widgets::setFileDialogAnswerer({});
        QCOMPARE(w.jobs().FieldValue("Datenpfad"), QStringLiteral("/srv/daten/firma.gdb"));
        // Picking the data path also fills UNCPfad with its folder, trailing slash included, and
        // Servername with RechnerName.
        QCOMPARE(w.jobs().FieldValue("UNCPfad"), QStringLiteral("/srv/daten/"));
        QCOMPARE(w.jobs().FieldValue("Servername"), BasisDef().GetValue("RechnerName"));
        QCOMPARE(w.jobs().FieldValue("Zielpfad"), QStringLiteral("/srv/zip/Firma.zip"));
        QCOMPARE(child<QLineEdit>(w, "ED_FRFPfad")->text(),
                 QStringLiteral("/srv/report/liste.frf"));
        QVERIFY(w.jobs().Post());
        // After Post, Backup.ini holds Zielpfad followed directly by UNCPfad.
        QVERIFY(text::readLines(path("Backup.ini"))
                    ->first()
                    .contains("/srv/zip/Firma.zip~/srv/daten/~"));
    }

    void runWithoutJobsIsRefused() {
        TDatensicherung w({});
        w.BT_WeiterClick();
        // With no jobs, the run logs two lines, the UNC-path refusal and then "Programm Abbruch",
        // ends with a nonzero exit code, and creates no protocol file.
        QCOMPARE(w.runLog().lines().size(), 2);
        QVERIFY(w.runLog().lines().at(0).endsWith(" Abbruch UNC-Pfad falsch"));
        QVERIFY(w.runLog().lines().at(1).endsWith(" Programm Abbruch"));
        QVERIFY(w.exitCode() != 0);
        QVERIFY(!QFile::exists(path("BackUp.Pro")));
    }

    void protocolWriteErrorIsShown() {
        QDir(m_dir.path()).mkpath("unc");
        QDir(m_dir.path()).mkpath("BackUp.Pro"); // a folder in the protocol file's place
        text::writeLines(path("Backup.ini"), {"JOB_E=~~~~~" + path("unc") + QString(16, u'~')});
        TDatensicherung w({});
        w.BT_WeiterClick();
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().message.contains("BackUp.Pro"));
        QVERIFY(w.exitCode() != 0);
        // init uses QFile::remove, which cannot delete a folder, so the folder has to be removed
        // here or later tests would find it in the protocol's place.
        QDir(path("BackUp.Pro")).removeRecursively();
    }

    // With a home of its own the window keeps its files there, its file dialogs open there, and
    // its Info button names it.
    void filesInTheHome() {
        const QString home = path("heim");
        // The second argument gives a home apart from the program folder. The window lives in its
        // own scope, so it is gone before BasisDef is changed again.
        CreateBasisDef(path("programm/datensicherung"), home);
        {
            TDatensicherung w({});
            QCOMPARE(w.jobFilePath(), home + "/Backup.ini");
            QCOMPARE(w.protocolFilePath(), home + "/BackUp.Pro");
            QCOMPARE(widgets::OpenDialog().InitialDir(), home + "/");
            QCOMPARE(widgets::SaveDialog().InitialDir(), home + "/");
            QVERIFY(child<QToolButton>(w, "BT_Info")->toolTip().contains(home));
        }
        // Puts back the BasisDef of initTestCase, whose ExePath the other tests rely on.
        CreateBasisDef(path("datensicherung"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
