#include "app/fetchcommand.h"

#include "app/programfiles.h"
#include "base/datetimetext.h"
#include "base/helpers.h"
#include "jobs/jobfile.h"
#include "jobs/jobsettingsfile.h"
#include "jobs/jobtable.h"
#include "platform/remote/remoteerror.h"
#include "platform/remote/store.h"
#include "steps/archive/retention.h"

#include <QDir>
#include <QTextStream>
#include <algorithm>
#include <optional>

namespace ds {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct FetchArgs {
    bool listOnly = false;
    QString job;
    QString from;
    QString archive;
};

std::optional<FetchArgs> parse(const QStringList& args) {
    FetchArgs a;
    a.listOnly = args.value(1) == QLatin1String("--list-remote");
    for (int i = 2; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--from")) {
            if (++i >= args.size())
                return std::nullopt;
            a.from = args.at(i);
        } else if (a.job.isEmpty()) {
            a.job = arg;
        } else if (a.archive.isEmpty() && !a.listOnly) {
            a.archive = arg;
        } else {
            return std::nullopt;
        }
    }
    if (a.job.isEmpty())
        return std::nullopt;
    return a;
}

// An archive of the job at a destination: its files (a spanned set has volumes) and stamp.
struct RemoteArchive {
    QString name;
    QDateTime stamp; // invalid for the fixed name
    QStringList files;
};

// The job's archives among the names, newest first: the names of its stamp rule, and its
// fixed archive name; checksum files and anything else are passed over.
QList<RemoteArchive> archivesOf(const QStringList& names, const QString& zielpfad) {
    const StampRule rule = StampRuleOf(zielpfad);
    QList<RemoteArchive> found;
    const QString checksum = remote::ChecksumName(QString());
    for (const QString& name : names) {
        if (name.endsWith(checksum))
            continue;
        const std::optional<StampedName> stamped = MatchStamped(rule, name);
        const bool fixed = name == rule.stem + rule.extension;
        if (!stamped && !fixed)
            continue;
        const QString setName = stamped ? stamped->setName + rule.extension : name;
        auto it = std::find_if(found.begin(), found.end(),
                               [&](const RemoteArchive& a) { return a.name == setName; });
        if (it == found.end()) {
            found.append({setName, stamped ? stamped->stamp : QDateTime(), {}});
            it = found.end() - 1;
        }
        if (name == setName)
            it->files.prepend(name);
        else
            it->files.append(name);
    }
    std::sort(found.begin(), found.end(), [](const RemoteArchive& a, const RemoteArchive& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.name > b.name;
    });
    return found;
}

int fetchFrom(const FetchArgs& a, const remote::Destination& d, const QString& uncPath,
              const QString& zielpfad, const QString& knownHosts, QTextStream& out) {
    const std::unique_ptr<remote::Store> store = remote::OpenStore(d, knownHosts);
    const QList<RemoteArchive> archives = archivesOf(store->list(), zielpfad);
    if (a.listOnly) {
        for (const RemoteArchive& archive : archives)
            out << archive.name << "  "
                << (archive.stamp.isValid() ? DateTimeText(archive.stamp) : QStringLiteral("-"))
                << "  <" << d.address() << ">\n";
        return 0;
    }
    auto wanted = archives.cbegin();
    if (!a.archive.isEmpty())
        wanted = std::find_if(archives.cbegin(), archives.cend(),
                              [&](const RemoteArchive& r) { return r.name == a.archive; });
    if (wanted == archives.cend())
        throw remote::RemoteError(
            a.archive.isEmpty()
                ? QStringLiteral("keine Sicherung des Jobs vorhanden")
                : QStringLiteral("<%1> ist keine Sicherung des Jobs").arg(a.archive));
    for (const QString& file : wanted->files) {
        const QString target = QDir(uncPath).filePath(file);
        const remote::Verified v = remote::DownloadVerified(*store, file, target, {});
        out << QStringLiteral("Kopie <%1> von <%2> geholt nach <%3> (%4, SHA-256 %5)")
                   .arg(file, d.address(), target, remote::SizeText(v.bytes),
                        QString::fromLatin1(v.sha256))
            << "\n";
    }
    return 0;
}

} // namespace

int FetchCommand(const QStringList& args, const QString& jobFilePath, QTextStream& out,
                 QTextStream& err) {
    const std::optional<FetchArgs> a = parse(args);
    if (!a) {
        err << QStringLiteral("Aufruf: datensicherung --fetch <Job> [--from <Ziel>] [<Archiv>]\n"
                              "        datensicherung --list-remote <Job> [--from <Ziel>]\n");
        return kExitUsage;
    }
    JobFile jobFile(jobFilePath);
    const JobSettingsText settings =
        JobSettingsFile(BesideJobFile(jobFilePath, QStringLiteral("Datensicherung.conf"))).read();
    JobTable table;
    LoadJobLines(table, jobFile.content(), &settings);
    const int row = table.FindJob(a->job);
    if (row < 0) {
        err << QStringLiteral("Job \"%1\" nicht gefunden").arg(a->job) << "\n";
        return kExitUsage;
    }
    table.setCurrentRow(row);
    const QString name = table.FieldValue(QStringLiteral("Name"));
    const remote::DestinationList list =
        remote::ReadDestinations([&](const QString& key) { return settings.value(name, key); });
    QList<remote::Destination> chosen = list.destinations;
    if (!a->from.isEmpty()) {
        const remote::Destination* d = remote::FindDestination(list.destinations, a->from);
        chosen = d ? QList<remote::Destination>{*d} : QList<remote::Destination>{};
    }
    if (chosen.isEmpty()) {
        err << (a->from.isEmpty() ? QStringLiteral("Der Job \"%1\" hat keine Auslagerung").arg(name)
                                  : QStringLiteral("Der Job \"%1\" hat keine Auslagerung \"%2\"")
                                        .arg(name, a->from))
            << "\n";
        return kExitFailed;
    }
    if (!a->listOnly)
        chosen = chosen.mid(0, 1); // fetched from one destination: the first, or the one named
    const QString knownHosts = BesideJobFile(jobFilePath, QStringLiteral("known_hosts"));
    int code = 0;
    for (const remote::Destination& d : chosen) {
        try {
            fetchFrom(*a, d, table.FieldValue(QStringLiteral("UNCPfad")),
                      table.FieldValue(QStringLiteral("Zielpfad")), knownHosts, out);
        } catch (const remote::RemoteError& e) {
            err << QStringLiteral("-> %1 von <%2> fehlgeschlagen: %3")
                       .arg(a->listOnly ? QStringLiteral("Liste") : QStringLiteral("Holen"),
                            d.address(), e.message())
                << "\n";
            code = kExitFailed;
        }
    }
    return code;
}

} // namespace ds
