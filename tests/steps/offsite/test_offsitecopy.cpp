// Copies off the machine after the zip step: every destination in turn, each copy verified
// and logged, a failing destination fails the step and the log says where copies exist; the
// destination keeps the job's newest N by the job's own stamp rule and nothing else.

#include "platform/text/stagename.h"
#include "steps/offsite/offsitecopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ds;

class TestOffsiteCopy : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_base;
    QStringList m_log;
    QStringList m_status; // texts for the status line only
    RunContext m_ctx;

    QString path(const QString& name) const { return m_base + "/" + name; }

    void write(const QString& name, const QByteArray& bytes = "x") {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QStringList files(const QString& folder) const {
        return QDir(path(folder)).entryList(QDir::Files, QDir::Name);
    }

    remote::Destination folder(const QString& name, const QString& keep = {}) const {
        remote::Destination d;
        d.folder = path(name);
        d.keep = keep;
        d.name = d.address();
        return d;
    }

    OffsiteJob job(const QList<remote::Destination>& destinations, const QString& keep = "2") {
        return {"Kunde", path("lokal/Kunde.zip"), "1", keep, {destinations, {}}, {}, {}};
    }

    static QString sha(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

private slots:
    void init() {
        static int n = 0;
        m_base = m_root.filePath(QString::number(++n));
        m_log.clear();
        m_ctx = RunContext();
        m_status.clear();
        m_ctx.onLog = [this](bool toLog, const QString& text) {
            (toLog ? m_log : m_status) << text;
        };
    }

    // Both destinations get the archive, verified; each keeps its own N of the job's stamped
    // sets (archive and checksum file go together), the copy just made whatever its stamp,
    // and never another name.
    void copiesAndKeepsNewestAtEachDestination() {
        const QByteArray archive = "Archivinhalt";
        write("lokal/Kunde_020226_0100.zip", archive);
        const QStringList own = {"Kunde_311225_2300.zip", "Kunde_010126_0100.zip",
                                 "Kunde_150126_0100.zip"};
        const QStringList foreign = {"Kunde.zip", "Kunde2_010126_0100.zip",
                                     "Kunde_010126_0100.zip.bak", "Notizen.txt"};
        for (const QString& dest : {QStringLiteral("nas"), QStringLiteral("usb")}) {
            for (const QString& name : own + foreign)
                write(dest + "/" + name);
            for (const QString& name : own)
                write(dest + "/" + name + ".sha256");
        }
        // The newest by stamp is one at the destination only: it is kept as one of N.
        write("nas/Kunde_030326_0100.zip");
        const bool ok = CopyOffsite(m_ctx, job({folder("nas"), folder("usb", "1")}),
                                    {path("lokal/Kunde_020226_0100.zip")}, {});
        QVERIFY2(ok, qPrintable(m_log.join('\n')));

        const QRegularExpression verified(
            QStringLiteral("^Kopie <Kunde_020226_0100\\.zip> nach <(.*)> geprüft \\(12 Bytes, "
                           "\\d+,\\d [KM]B/s, SHA-256 %1\\)$")
                .arg(sha(archive)));
        auto gone = [this](const QString& name, const QString& dest) {
            return "Alte Sicherung <" + name + "> bei <" + path(dest) + "/> gelöscht";
        };
        // Oldest first by stamp: 31.12.25 is older than 01.01.26.
        QCOMPARE(m_log.size(), 8);
        QCOMPARE(verified.match(m_log[0]).captured(1), path("nas") + "/");
        QCOMPARE(m_log.mid(1, 3),
                 (QStringList{gone(own[0], "nas"), gone(own[1], "nas"), gone(own[2], "nas")}));
        QCOMPARE(verified.match(m_log[4]).captured(1), path("usb") + "/");
        QCOMPARE(m_log.mid(5),
                 (QStringList{gone(own[0], "usb"), gone(own[1], "usb"), gone(own[2], "usb")}));
        QCOMPARE(files("nas"),
                 (QStringList{"Kunde.zip", "Kunde2_010126_0100.zip", "Kunde_010126_0100.zip.bak",
                              "Kunde_020226_0100.zip", "Kunde_020226_0100.zip.sha256",
                              "Kunde_030326_0100.zip", "Notizen.txt"}));
        QCOMPARE(files("usb"), (QStringList{"Kunde.zip", "Kunde2_010126_0100.zip",
                                            "Kunde_010126_0100.zip.bak", "Kunde_020226_0100.zip",
                                            "Kunde_020226_0100.zip.sha256", "Notizen.txt"}));
        QCOMPARE(m_ctx.copies.size(), 2);
        QCOMPARE(m_ctx.copies[1].destination, path("usb") + "/");
        QCOMPARE(m_ctx.copies[1].object, QStringLiteral("Kunde_020226_0100.zip"));
        QCOMPARE(m_ctx.copies[1].bytes, 12);
        QCOMPARE(m_ctx.copies[1].sha256, sha(archive));
    }

    // One destination fails: the others still get their copy, the step fails, and the log
    // says where verified copies exist. Without any, it says so.
    void failingDestinationFailsTheStep() {
        write("lokal/Kunde_020226_0100.zip");
        QDir().mkpath(path("nas"));
        QVERIFY(!CopyOffsite(m_ctx, job({folder("fehlt"), folder("nas")}),
                             {path("lokal/Kunde_020226_0100.zip")}, {}));
        QCOMPARE(m_log.size(), 3);
        QCOMPARE(m_log[0], "-> Kopie <Kunde_020226_0100.zip> nach <" + path("fehlt") +
                               "/> fehlgeschlagen: der Ordner <" + path("fehlt") +
                               "> ist nicht vorhanden");
        QVERIFY(m_log[1].startsWith("Kopie <Kunde_020226_0100.zip> nach <" + path("nas") +
                                    "/> geprüft"));
        QCOMPARE(m_log[2], "-> Auslagerung unvollständig: geprüfte Kopie von "
                           "<Kunde_020226_0100.zip> bei <" +
                               path("nas") + "/>; keine bei <" + path("fehlt") + "/>");
        QCOMPARE(m_ctx.copies.size(), 1);

        m_log.clear();
        OffsiteJob broken = job({folder("fehlt")});
        broken.destinations.problems << "Auslagerung 2: der Ordner fehlt";
        QVERIFY(!CopyOffsite(m_ctx, broken, {path("lokal/Kunde_020226_0100.zip")}, {}));
        QCOMPARE(m_log.first(), "-> Kopie <Kunde_020226_0100.zip> nicht möglich: Auslagerung 2: "
                                "der Ordner fehlt");
        QCOMPARE(m_log.last(), "-> Auslagerung fehlgeschlagen: keine geprüfte Kopie von "
                               "<Kunde_020226_0100.zip> außerhalb dieses Rechners");
    }

    // The status line follows a copy: bytes done of the whole, rate, time left; the last one
    // shows it complete. The run log gets only the verified line.
    void statusLineShowsProgress() {
        write("lokal/Kunde_020226_0100.zip", QByteArray(3 * 1024 * 1024, 'z'));
        QVERIFY(QDir().mkpath(path("nas")));
        QVERIFY(
            CopyOffsite(m_ctx, job({folder("nas")}), {path("lokal/Kunde_020226_0100.zip")}, {}));
        QVERIFY(!m_status.isEmpty());
        const QRegularExpression line(QStringLiteral("^Kopie nach <%1/>: 3 MB von 3 MB, "
                                                     "\\d+,\\d [KM]B/s, noch 0 s$")
                                          .arg(QRegularExpression::escape(path("nas"))));
        QVERIFY2(line.match(m_status.last()).hasMatch(), qPrintable(m_status.last()));
        QCOMPARE(m_log.size(), 1);
    }

    // The calendar rule at a destination: the newest of each of the newest 2 days stays
    // besides the count.
    void calendarAtTheDestination() {
        write("lokal/Kunde_140126_2300.zip");
        for (const char* name : {"Kunde_140126_0200.zip", "Kunde_130126_0200.zip",
                                 "Kunde_120126_0200.zip", "Kunde_110126_0200.zip"})
            write(QStringLiteral("nas/") + name);
        OffsiteJob calendar = job({folder("nas")}, "");
        calendar.calendar.days = 2;
        QVERIFY(CopyOffsite(m_ctx, calendar, {path("lokal/Kunde_140126_2300.zip")}, {}));
        QCOMPARE(files("nas"), (QStringList{"Kunde_130126_0200.zip", "Kunde_140126_2300.zip",
                                            "Kunde_140126_2300.zip.sha256"}));
        calendar.aufbewahren = "3";
        write("nas/Kunde_120126_0200.zip");
        write("nas/Kunde_110126_0200.zip");
        QVERIFY(CopyOffsite(m_ctx, calendar, {path("lokal/Kunde_140126_2300.zip")}, {}));
        QCOMPARE(files("nas"),
                 (QStringList{"Kunde_120126_0200.zip", "Kunde_130126_0200.zip",
                              "Kunde_140126_2300.zip", "Kunde_140126_2300.zip.sha256"}));
    }

    // Another job whose rule makes the same names: nothing goes at the destination.
    void sameNamesOfAnotherJobKeepEverything() {
        write("lokal/Kunde_020226_0100.zip");
        write("nas/Kunde_311225_2300.zip");
        write("nas/Kunde_010126_0100.zip");
        QVERIFY(CopyOffsite(m_ctx, job({folder("nas")}, "1"), {path("lokal/Kunde_020226_0100.zip")},
                            {{"Filiale", "/srv/filiale/Kunde.zip", "1"}}));
        QCOMPARE(m_log.last(), "Alte Sicherungen bei <" + path("nas") +
                                   "/> bleiben erhalten: der Job \"Filiale\" schreibt Archive "
                                   "gleichen Namens");
        QCOMPARE(files("nas").size(), 4);
    }

    // What a killed upload of one of the job's archives left goes at the next copy; a
    // temporary name of any other file stays.
    void leftoversOfKilledUploadsGo() {
        write("lokal/Kunde_020226_0100.zip");
        const QString stale = ds::text::StagePrefix("Kunde_010126_0100.zip", 999999991) + "part";
        const QString foreign = ds::text::StagePrefix("Notizen.txt", 999999991) + "part";
        const QString looksLike = "Kunde_010126_0100.zip.~ds.999999991.abcdef12.part";
        for (const QString& name : {stale, foreign, looksLike})
            write("nas/" + name);
        QVERIFY(CopyOffsite(m_ctx, job({folder("nas")}, ""), {path("lokal/Kunde_020226_0100.zip")},
                            {}));
        const QStringList left = files("nas");
        QVERIFY(!left.contains(stale));
        QVERIFY(left.contains(foreign));
        QVERIFY(left.contains(looksLike));
    }

    // A spanned set goes with all its volumes.
    void archiveFilesTakeTheVolumes() {
        for (const char* name : {"K_010126_0100.zip", "K_010126_0100.z01", "K_010126_0100.z02",
                                 "K_010126_0101.z01", "K_010126_0100.zip.bak"})
            write(QStringLiteral("lokal/") + name);
        QCOMPARE(ArchiveFiles(path("lokal/K_010126_0100.zip")),
                 (QStringList{path("lokal/K_010126_0100.zip"), path("lokal/K_010126_0100.z01"),
                              path("lokal/K_010126_0100.z02")}));
    }
};

QTEST_GUILESS_MAIN(TestOffsiteCopy)
#include "test_offsitecopy.moc"
