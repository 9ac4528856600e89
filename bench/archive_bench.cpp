// The archive step as the program runs it, for the benchmark script:
//   archive_bench zip <folder> <file> <archive>   packs <file> from <folder> and tests it
//   archive_bench test <archive> <file>           tests <file> in the archive
// Both print the processor time of the main thread and of the whole process (all threads)
// to stderr: the deflate threads' share is the difference.
#include "platform/archive/zip.h"
#include "steps/archive/archivesteps.h"
#include "steps/archive/zipevents.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int reportCpu(int result) {
    std::fprintf(stderr, "cpu: main thread %.3f s, process %.3f s\n", cpuSeconds(RUSAGE_THREAD),
                 cpuSeconds(RUSAGE_SELF));
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return 2;
    ds::RunContext ctx;
    ctx.onLog = [](bool toLog, const QString& text) {
        if (toLog)
            std::printf("%s\n", qPrintable(text));
    };
    ds::archive::Zip zip;
    ds::WireZipEvents(zip, ctx);
    if (args.at(1) == QLatin1String("zip") && args.size() >= 5) {
        ds::ArchiveJob job;
        job.Zielpfad = args.at(4);
        job.Mandant = QStringLiteral("0");
        return reportCpu(ds::ZipFiles(ctx, zip, job, args.at(2), args.at(3)) ? 0 : 1);
    }
    if (args.at(1) == QLatin1String("test")) {
        try {
            zip.setFileName(args.at(2));
            zip.openArchive(ds::archive::OpenMode::Existing);
            zip.testFiles(args.at(3));
            zip.closeArchive();
            return reportCpu(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    return 2;
}
