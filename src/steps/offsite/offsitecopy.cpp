/*
 * Sends a job's files to each of its destinations and reports the result. For each destination,
 * copyTo opens a store, uploads and verifies every file while statusLine throttles progress lines,
 * records each verified copy in ctx.copies, then runs the remote cleanup and retention.
 * CopyOffsite sorts destinations into those with verified copies and those without, and writes one
 * summary line only when some destination got no copy. ArchiveFiles collects the volumes that go
 * with an archive, and RateText formats the speeds used in the log.
 */
#include "steps/offsite/offsitecopy.h"

#include "base/helpers.h"
#include "base/logevent.h"
#include "platform/remote/remoteerror.h"
#include "platform/remote/store.h"
#include "steps/offsite/remoteretention.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace ds {
namespace {

constexpr qint64 kStatusEveryMs = 250;

// The status line during a copy: bytes done, rate and time left.
remote::Progress statusLine(const RunContext& ctx, const QString& address, qint64 total,
                            const QElapsedTimer& clock) {
    // Starting at minus the interval means the first call always prints, even at 0 ms, because 0 -
    // (-250) reaches 250.
    auto shown = std::make_shared<qint64>(-kStatusEveryMs);
    // ctx and clock are captured by reference, so the callback must not run after copyTo's loop
    // iteration ends.
    return [&ctx, address, total, &clock, shown](qint64 done) {
        const qint64 ms = clock.elapsed();
        // Lines are at least 250 ms apart, but the final call (done reaches total) is always
        // shown.
        if (ms - *shown < kStatusEveryMs && done < total)
            return;
        *shown = ms;
        QString text = QStringLiteral("Kopie nach <%1>: %2 von %3")
                           .arg(address, remote::SizeText(done), remote::SizeText(total));
        if (ms > 0 && done > 0) {
            text += QStringLiteral(", ") + RateText(done, ms);
            // Time left is the elapsed time scaled by the bytes still to go. For example, 25 of
            // 100 MB in 10000 ms gives 75 * 10000 / 25 / 1000 = 30 s.
            const qint64 left = (total - done) * ms / done / 1000;
            text += QStringLiteral(", noch %1 s").arg(left);
        }
        if (ctx.onLog)
            ctx.onLog(false, text);
    };
}

enum class Outcome { NotCopied, CopiedRetentionFailed, Done };

// Copies every file to one destination, then keeps its newest N.
Outcome copyTo(RunContext& ctx, const OffsiteJob& job, const remote::Destination& d,
               const QStringList& files, const QList<OtherJob>& otherJobs) {
    const QString address = d.address();
    // Set before the store opens so that a failure to connect still names a file in the log.
    QString current = files.isEmpty() ? QString() : FileNamePart(files.first());
    try {
        // Opening the store and every upload are inside the try, so a RemoteError here ends this
        // destination only.
        const std::unique_ptr<remote::Store> store = remote::OpenStore(d, job.knownHosts);
        for (const QString& file : files) {
            current = QFileInfo(file).fileName();
            QElapsedTimer clock;
            clock.start();
            const qint64 total = QFileInfo(file).size();
            const remote::Verified v = remote::UploadVerified(
                *store, file, current, statusLine(ctx, address, total, clock));
            logText(ctx.onLog,
                    QStringLiteral("Kopie <%1> nach <%2> geprüft (%3, %4, SHA-256 %5)")
                        .arg(current, address, remote::SizeText(v.bytes),
                             RateText(v.bytes, clock.elapsed()), QString::fromLatin1(v.sha256)));
            ctx.copies.append({address, current, v.bytes, QString::fromLatin1(v.sha256)});
        }
        const RetentionJob retention{job.name, job.zielpfad, job.mandant, job.aufbewahren,
                                     job.calendar};
        RemoveStaleUploads(ctx, *store, retention);
        // A destination's own keep value overrides the job's. files is never empty here because
        // CopyOffsite returns early without files.
        return KeepNewestAtDestination(ctx, *store, retention,
                                       d.keep.isEmpty() ? job.aufbewahren : d.keep,
                                       QFileInfo(files.first()).fileName(), otherJobs)
                   ? Outcome::Done
                   : Outcome::CopiedRetentionFailed;
    } catch (const remote::RemoteError& e) {
        logText(ctx.onLog, QStringLiteral("-> Kopie <%1> nach <%2> fehlgeschlagen: %3")
                               .arg(current, address, e.message()));
        // Files verified before the failure are already in ctx.copies, yet the whole destination
        // counts as missing.
        return Outcome::NotCopied;
    }
}

QString addressList(const QStringList& addresses) {
    QStringList shown;
    for (const QString& a : addresses)
        shown << u'<' + a + u'>';
    return shown.join(QStringLiteral(", "));
}

} // namespace

QStringList ArchiveFiles(const QString& archive) {
    QStringList files{archive};
    const QFileInfo info(archive);
    const QRegularExpression volume(
        QStringLiteral("^%1\\.z\\d{2,}$").arg(QRegularExpression::escape(info.completeBaseName())));
    // Sorted by name, so the volumes follow the archive in order.
    const QStringList names = info.dir().entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (volume.match(name).hasMatch())
            files << info.dir().filePath(name);
    return files;
}

QString RateText(qint64 bytes, qint64 milliseconds) {
    // At least 1 ms, so an instant copy does not divide by zero.
    const double seconds = double(std::max<qint64>(milliseconds, 1)) / 1000.0;
    const double perSecond = double(bytes) / seconds;
    constexpr double kMega = 1024.0 * 1024.0;
    // 22437888 bytes in 1000 ms reach 1 MiB/s and show as "21,4 MB/s"; anything slower is shown in
    // KB/s. A comma is the decimal mark.
    const bool mega = perSecond >= kMega;
    return QString::number(perSecond / (mega ? kMega : 1024.0), 'f', 1).replace(u'.', u',') +
           (mega ? QStringLiteral(" MB/s") : QStringLiteral(" KB/s"));
}

bool CopyOffsite(RunContext& ctx, const OffsiteJob& job, const QStringList& files,
                 const QList<OtherJob>& otherJobs) {
    if (files.isEmpty())
        return true;
    const QString name = QFileInfo(files.first()).fileName();
    for (const QString& problem : job.destinations.problems)
        logText(ctx.onLog, QStringLiteral("-> Kopie <%1> nicht möglich: %2").arg(name, problem));
    QStringList verified;
    QStringList missing;
    // Any destination problem fails the step, even when every usable destination succeeds.
    bool ok = job.destinations.problems.isEmpty();
    for (const remote::Destination& d : job.destinations.destinations) {
        if (!d.usable) { // its problem is logged above
            missing << d.address();
            continue;
        }
        const Outcome outcome = copyTo(ctx, job, d, files, otherJobs);
        if (outcome == Outcome::NotCopied)
            missing << d.address();
        else
            verified << d.address();
        ok = ok && outcome == Outcome::Done;
    }
    if (ok)
        return true;
    // Also reached when problems were logged but no destination was unusable.
    if (missing.isEmpty())
        return false; // every copy is there; an old one could not go (logged)
    if (verified.isEmpty())
        logText(ctx.onLog, QStringLiteral("-> Auslagerung fehlgeschlagen: keine geprüfte Kopie von "
                                          "<%1> außerhalb dieses Rechners")
                               .arg(name));
    else
        logText(ctx.onLog,
                QStringLiteral("-> Auslagerung unvollständig: geprüfte Kopie von <%1> bei %2; "
                               "keine bei %3")
                    .arg(name, addressList(verified), addressList(missing)));
    return false;
}

} // namespace ds
