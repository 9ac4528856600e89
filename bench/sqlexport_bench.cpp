// The SQL export against a plain forward-only fetch of the same rows, for bench/sqlexport.sh.
//   sqlexport_bench create <server|-> <database> <rows>   makes the table BIG with rows rows
//   sqlexport_bench fetch  <server|-> <database> <rows>   fetches them and reads every value
//   sqlexport_bench export <server|-> <database> <rows> <table.dbf> [select]
//                                                    exports them, or the rows of select
// "-" as server means the embedded engine (protocol LOCAL). Credentials: ISC_USER and
// ISC_PASSWORD. Prints one line: mode, rows, wall-clock and processor milliseconds, peak
// resident memory in MB.

#include "base/basisdef.h"
#include "platform/firebird/dsql.h"
#include "platform/firebird/service.h"
#include "platform/text/textfile.h"
#include "report/tpprint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

using namespace ds;

const QString kSelect = QStringLiteral(
    "select ID, cast(BETRAG as double precision) as BETRAG, NAME, TAG, STEMPEL, NOTIZ "
    "from BIG where ID <= %1");

struct Target {
    int protocol;
    QString server;
    QString path;

    QString name() const { return protocol == fb::Local ? path : server + u':' + path; }
    fb::AttachOptions options() const {
        fb::AttachOptions o;
        o.config = fb::providerConfig(protocol);
        return o;
    }
};

fb::Credentials credentials() {
    return fb::Credentials::fromEnvironment({QStringLiteral("SYSDBA"), QStringLiteral("x")});
}

rusage usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u;
}

double peakMegabytes() {
    return double(usage().ru_maxrss) / 1024.0;
}

// Processor time of the whole process (the embedded engine's threads included), which depends
// less than the wall-clock time on what else the machine is doing.
qint64 cpuMilliseconds() {
    const rusage u = usage();
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

void create(const Target& t, qint64 rows) {
    fb::Attachment db;
    db.create(t.name(), credentials(), t.options());
    {
        fb::Transaction ddl;
        ddl.start(db);
        fb::executeImmediate(ddl,
                             QStringLiteral("create table BIG (ID integer not null, BETRAG "
                                            "numeric(15,2), NAME varchar(40), TAG date, STEMPEL "
                                            "timestamp, NOTIZ blob sub_type text)"));
        ddl.commit();
    }
    fb::Transaction tr;
    tr.start(db);
    fb::executeImmediate(
        tr,
        QStringLiteral("execute block as declare i integer = 1; begin "
                       "while (i <= %1) do begin "
                       "insert into BIG values (:i, :i * 1.25, 'Kunde Nr. ' || :i || ' Müller', "
                       "dateadd(mod(:i, 20000) day to date '1990-01-01'), "
                       "dateadd(:i second to timestamp '2020-01-01 00:00:00'), "
                       "'Notiz zu Zeile ' || :i || ': Größe ändern'); "
                       "i = i + 1; end end")
            .arg(rows));
    tr.commit();
    db.detach();
}

qint64 fetch(const Target& t, qint64 rows) {
    fb::Attachment db;
    db.attach(t.name(), credentials(), t.options());
    fb::Transaction tr;
    tr.start(db);
    fb::Statement st;
    st.prepare(tr, kSelect.arg(rows));
    st.execute();
    qint64 count = 0;
    qint64 values = 0;
    while (st.fetch()) {
        for (int c = 0; c < st.columns().size(); ++c)
            values += st.value(c).isValid(); // every value, the blob read as well
        ++count;
    }
    st.free();
    tr.rollback();
    db.detach();
    return values == count * 6 ? count : 0;
}

bool exportRows(const Target& t, const QString& select, const QString& table) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.sql"));
    text::writeLines(file, {QLatin1Char('[') + table + QLatin1Char(']'), select});
    TpPrint print(credentials());
    ReportRun run;
    run.protocol = t.protocol;
    run.serverName = t.server;
    run.databasePath = t.path;
    print.onLog = [](bool, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    return print.ExportSql(run, file);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    CreateBasisDef(QCoreApplication::applicationFilePath());
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5)
        return 2;
    const QString mode = args.at(1);
    const Target target{args.at(2) == QLatin1String("-") ? int(fb::Local) : int(fb::Tcp),
                        args.at(2), args.at(3)};
    const qint64 rows = args.at(4).toLongLong();
    QElapsedTimer timer;
    timer.start();
    try {
        if (mode == QLatin1String("create")) {
            create(target, rows);
        } else if (mode == QLatin1String("fetch")) {
            if (fetch(target, rows) != rows)
                return 1;
        } else if (mode == QLatin1String("export") && args.size() > 5) {
            const QString select = args.size() > 6 ? args.at(6) : kSelect.arg(rows);
            if (!exportRows(target, select, args.at(5)))
                return 1;
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%s %lld rows %lld ms cpu %lld ms peak %.1f MB\n", qPrintable(mode), rows,
                timer.elapsed(), cpuMilliseconds(), peakMegabytes());
    return 0;
}
