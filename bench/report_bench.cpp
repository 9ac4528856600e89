// The print step's engine over a large demo database, for bench/report.sh:
//   report_bench <demo database (embedded)> <rows> <output folder> [grouped]
// Fills KUNDEN up to the number of rows and runs the demo customer list, or (grouped) adds
// invoices with that many positions (5 per invoice, 4 invoices per customer) and runs the
// grouped invoice example with its subtotals, page totals and carry-overs, through the report
// data module: prepare, export to PDF and to CSV (each the fastest of three runs), and the
// whole step into a PDF. Prints one line of figures.

#include "platform/firebird/dsql.h"
#include "platform/firebird/service.h"
#include "platform/reportengine/report.h"
#include "report/tpprint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

const ds::fb::Credentials kEmbedded{QStringLiteral("SYSDBA"), QStringLiteral("any")};

void fillCustomers(const QString& database, int customers) {
    ds::fb::AttachOptions options;
    options.config = ds::fb::providerConfig(ds::fb::Local);
    ds::fb::Attachment db;
    db.attach(database, kEmbedded, options);
    ds::fb::Transaction tr;
    tr.start(db);
    ds::fb::executeImmediate(
        tr, QStringLiteral("execute block as declare i integer = 0; begin "
                           "while (i < %1) do begin "
                           "insert into KUNDEN (KUNDENNR, NAME, PLZ, ORT, KUNDE_SEIT, RABATT) "
                           "values (100000 + :i, 'Kunde Nummer ' || :i, '12345', 'Musterstadt', "
                           "dateadd(:i day to date '2000-01-01'), mod(:i, 7) * 0.5); "
                           "i = i + 1; end end")
                .arg(customers - 4)); // the demo's own four customers count
    tr.commit();
    db.detach();
}

// rows positions: rows / 20 customers with 4 invoices of 5 positions each.
void fillInvoices(const QString& database, int rows) {
    ds::fb::AttachOptions options;
    options.config = ds::fb::providerConfig(ds::fb::Local);
    ds::fb::Attachment db;
    db.attach(database, kEmbedded, options);
    ds::fb::Transaction tr;
    tr.start(db);
    ds::fb::executeImmediate(
        tr, QStringLiteral(
                "execute block as declare k integer = 0; declare r integer; declare p integer; "
                "begin while (k < %1) do begin "
                "insert into KUNDEN (KUNDENNR, NAME, PLZ, ORT, KUNDE_SEIT) values (100000 + :k, "
                "'Kunde Nummer ' || :k, '12345', 'Musterstadt', date '2000-01-01'); r = 0; "
                "while (r < 4) do begin insert into RECHNUNGEN (RECHNUNGSNR, KUNDENNR, DATUM) "
                "values (5000000 + :k * 4 + :r, 100000 + :k, date '2024-01-01'); p = 1; "
                "while (p <= 5) do begin insert into POSITIONEN values (5000000 + :k * 4 + :r, "
                ":p, mod(:k + :p, 5) + 1, :p * 1.5); p = p + 1; end r = r + 1; end "
                "k = k + 1; end end")
                .arg(rows / 20));
    tr.commit();
    db.detach();
}

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The fastest of three runs: processor time of this process (the embedded engine included;
// it does not depend on what else the machine runs) and wall-clock time, in milliseconds.
struct Timing {
    double cpu = 1e300;
    double wall = 1e300;
};

Timing fastest(const std::function<void()>& action) {
    Timing best;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        action();
        best.cpu = std::min(best.cpu, cpuMs() - cpuStart);
        best.wall = std::min(best.wall, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: report_bench <demo.gdb> <customers> <output folder>\n");
        return 2;
    }
    const QString database = args.at(1);
    const int customers = args.at(2).toInt();
    const QString folder = args.at(3);
    // "grouped": the invoice example; "expressions": the same with computed expressions.
    const QString mode = args.size() > 4 ? args.at(4) : QStringLiteral("list");
    const bool expressions = mode == QLatin1String("expressions");
    const bool grouped = mode == QLatin1String("grouped") || expressions;
    if (grouped)
        fillInvoices(database, customers);
    else
        fillCustomers(database, customers);

    ds::TpPrint print(kEmbedded);
    ds::ReportRun run;
    run.protocol = ds::fb::Local;
    run.databasePath = database;
    run.reportFile = expressions ? QStringLiteral(DS_SOURCE_DIR "/examples/rechnungen-netto.frf")
                     : grouped   ? QStringLiteral(DS_SOURCE_DIR "/examples/rechnungen.frf")
                                 : QStringLiteral(DS_SOURCE_DIR "/examples/demo-kundenliste.frf");
    print.Report().setErrorHandler(
        [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); });

    // The step's parts one by one: the datasets bound as the step binds them.
    run.reportOut = folder + QStringLiteral("/ohne-endung");
    if (!print.PrintReport(run))
        return 1;
    ds::report::Report& report = print.Report();
    if (!print.ConnectDatabase(run))
        return 1;
    const Timing prepare = fastest([&] { report.prepare(); });
    const int pages = report.prepared().pageCount();
    const size_t bytes = report.prepared().memoryBytes();
    const Timing pdf = fastest([&] { report.exportTo(folder + QStringLiteral("/liste.pdf")); });
    const Timing csv = fastest([&] { report.exportTo(folder + QStringLiteral("/liste.csv")); });
    print.IBDatabase->close();

    run.reportOut = folder + QStringLiteral("/schritt.pdf");
    const Timing step = fastest([&] { print.PrintReport(run); });

    std::printf(
        "%s rows %d pages %d | cpu/wall ms: prepare %.0f/%.0f  pdf %.0f/%.0f  csv %.0f/%.0f  "
        "step(pdf) %.0f/%.0f | prepared %zu bytes = %.1f bytes/row\n",
        qPrintable(mode), customers, pages, prepare.cpu, prepare.wall, pdf.cpu, pdf.wall, csv.cpu,
        csv.wall, step.cpu, step.wall, bytes, double(bytes) / customers);
    return 0;
}
