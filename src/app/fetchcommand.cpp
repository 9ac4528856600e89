/*
 * Carries out --fetch, --list-remote and --dry-run for one job. Each command reads Backup.ini and
 * the job's section of Datensicherung.conf into a JobTable, finds the job's row and reads its
 * destinations. For a fetch or a listing, fetchFrom opens a store at each chosen destination, and
 * archivesOf groups the store's file names into archive sets, newest first. A fetch then downloads
 * every file of one set into the job's UNC folder. The dry run swaps the process-wide archive
 * remover for one that only prints, wraps each store in a DryRunStore, and then lets the job's own
 * retention run locally and at every usable destination.
 */
#include "app/fetchcommand.h"

#include "app/programfiles.h"
#include "base/datetimetext.h"
#include "base/helpers.h"
#include "jobs/jobfields.h"
#include "jobs/jobfile.h"
#include "jobs/jobsettingsfile.h"
#include "jobs/jobtable.h"
#include "platform/remote/remoteerror.h"
#include "platform/remote/store.h"
#include "steps/archive/retention.h"
#include "steps/offsite/remoteretention.h"

#include <QDir>
#include <QScopeGuard>
#include <QTextStream>
#include <algorithm>
#include <optional>

namespace ds {
namespace {

// These match the exit codes the header promises: 1 for a failed listing, fetch or removal, 2 for
// wrong use or an unknown job.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// listOnly follows from the option at index 1. job is the first free argument, from is the word
// after --from, and archive is the second free argument, accepted only when fetching.
struct FetchArgs {
    bool listOnly = false;
    QString job;
    QString from;
    QString archive;
};

// Walks from index 2 onward. For "prog --fetch Lohn --from ftp A.zip" this gives job Lohn, from
// ftp and archive A.zip. "prog --list-remote Lohn A.zip" fails, because a listing takes no
// archive. A trailing "--from" or a missing job also fails. A repeated --from keeps the last one
// given.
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
    // This is the set's name with the rule's extension, which is what is listed and what a named
    // fetch compares against.
    QString name;
    QDateTime stamp; // invalid for the fixed name
    // The file named exactly like the set comes first, and the other volumes follow in listing
    // order.
    QStringList files;
};

// The job's archives among the names, newest first: the names of its stamp rule, and its
// fixed archive name; checksum files and anything else are passed over.
QList<RemoteArchive> archivesOf(const QStringList& names, const QString& zielpfad) {
    // Names that end in the checksum suffix are skipped first. A stamped name is filed under its
    // set name plus the extension, so every volume of a spanned set joins one entry. The fixed
    // name "stem + extension" gets an entry with an invalid stamp. The entries are sorted by
    // stamp, descending, and equal stamps fall back to the name, descending.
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

// Any RemoteError thrown here, whether from opening, listing or downloading, reaches
// FetchCommand's catch for this destination. In list mode each set prints as "name  stamp-or-dash
// <address>", and an empty store prints nothing and still returns 0.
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
    // Without a named archive this starts at the newest set. When the store holds none of the
    // job's archives, cbegin equals cend, so the throw below follows.
    auto wanted = archives.cbegin();
    if (!a.archive.isEmpty())
        wanted = std::find_if(archives.cbegin(), archives.cend(),
                              [&](const RemoteArchive& r) { return r.name == a.archive; });
    if (wanted == archives.cend())
        throw remote::RemoteError(
            a.archive.isEmpty()
                ? QStringLiteral("keine Sicherung des Jobs vorhanden")
                : QStringLiteral("<%1> ist keine Sicherung des Jobs").arg(a.archive));
    // Each file keeps its remote name inside the UNC folder. The byte count and SHA-256 reported
    // by the verified download go into the line for that file.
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

// A store that only says what it would delete.
class DryRunStore : public remote::Store {
public:
    // Holds references only, so the real store and the stream must outlive it. RetentionDryRun
    // keeps it inside the scope of its store for this reason. put writes nothing, get and list
    // pass through, and remove only prints.
    DryRunStore(remote::Store& real, QTextStream& out) : m_real(real), m_out(out) {}
    QString address() const override { return m_real.address(); }
    void put(const QString&, qint64, const remote::Reader&) override {}
    void get(const QString& name, const remote::Sink& sink) override { m_real.get(name, sink); }
    QStringList list() override { return m_real.list(); }
    void remove(const QString& name) override {
        m_out << QStringLiteral("Würde gelöscht: <%1> bei <%2>").arg(name, address()) << "\n";
    }

private:
    remote::Store& m_real;
    QTextStream& m_out;
};

// The newest of the names that the job's stamp rule makes, or empty.
QString newestStamped(const QStringList& names, const QString& zielpfad) {
    const QList<RemoteArchive> archives = archivesOf(names, zielpfad);
    for (const RemoteArchive& a : archives)
        if (a.stamp.isValid())
            return a.name;
    return {};
}

} // namespace

// Usage fails unless there are exactly three arguments with a non-empty job name. If
// AufbewahrenTage, -Wochen or -Monate is not a count, it prints that old archives stay and returns
// 0 without looking at any folder. Every other job's Name, Zielpfad and Mandant is passed on to
// the retention as others.
int RetentionDryRun(const QStringList& args, const QString& jobFilePath, QTextStream& out,
                    QTextStream& err) {
    if (args.size() != 3 || args.at(2).isEmpty()) {
        err << QStringLiteral("Aufruf: datensicherung --dry-run <Job>") << "\n";
        return kExitUsage;
    }
    JobFile jobFile(jobFilePath);
    const JobSettingsText settings =
        JobSettingsFile(BesideJobFile(jobFilePath, QStringLiteral("Datensicherung.conf"))).read();
    JobTable table;
    LoadJobLines(table, jobFile.content(), &settings);
    const int row = table.FindJob(args.at(2));
    if (row < 0) {
        err << QStringLiteral("Job \"%1\" nicht gefunden").arg(args.at(2)) << "\n";
        return kExitUsage;
    }
    auto field = [&](int r, const char* name) {
        return table.value(r, JobFieldIndex(QLatin1String(name)));
    };
    RetentionJob job{field(row, "Name"),
                     field(row, "Zielpfad"),
                     field(row, "Mandant"),
                     field(row, "Aufbewahren"),
                     {}};
    auto key = [&](const char* name) { return settings.value(job.name, QLatin1String(name)); };
    const std::optional<CalendarRule> calendar =
        CalendarRuleOf(key("AufbewahrenTage"), key("AufbewahrenWochen"), key("AufbewahrenMonate"));
    if (!calendar) {
        out << QStringLiteral("AufbewahrenTage, -Wochen oder -Monate ist keine Anzahl: alte "
                              "Sicherungen bleiben erhalten")
            << "\n";
        return 0;
    }
    job.calendar = *calendar;
    QList<OtherJob> others;
    for (int r = 0; r < table.RecordCount(); ++r)
        if (r != row)
            others.append({field(r, "Name"), field(r, "Zielpfad"), field(r, "Mandant")});
    RunContext ctx;
    // The replaced remover reports success, so the retention may log its deletions as done. Log
    // lines ending in " gelöscht" are dropped for this reason, and only the "Würde gelöscht" lines
    // tell what would go.
    ctx.onLog = [&](bool toLog, const QString& text) {
        if (toLog && !text.endsWith(QStringLiteral(" gelöscht")))
            out << text << "\n";
    };
    const QString folder = DirectoryPart(job.zielpfad);
    // The newest stamped archive in the local folder stands in for the one just written. If the
    // folder holds none, the local retention is skipped entirely.
    const QString newest = newestStamped(QDir(folder).entryList(QDir::Files), job.zielpfad);
    if (!newest.isEmpty()) {
        setArchiveRemover([&](const QString& path, QString&) {
            out << QStringLiteral("Würde gelöscht: <%1>").arg(path) << "\n";
            return true;
        });
        // Restores the default remover when this block ends, including when KeepNewestArchives
        // throws, so later removals in the process really delete.
        const auto restore = qScopeGuard([] { setArchiveRemover({}); });
        KeepNewestArchives(ctx, job, QDir(folder).filePath(newest), others);
    }
    const remote::DestinationList list =
        remote::ReadDestinations([&](const QString& k) { return settings.value(job.name, k); });
    int code = 0;
    // Unusable destinations are skipped. A RemoteError at one destination sets code 1 and moves on
    // to the next. A destination's own keep setting overrides the job's Aufbewahren.
    for (const remote::Destination& d : list.destinations) {
        if (!d.usable)
            continue;
        try {
            const std::unique_ptr<remote::Store> store =
                remote::OpenStore(d, BesideJobFile(jobFilePath, QStringLiteral("known_hosts")));
            DryRunStore dry(*store, out);
            const QString there = newestStamped(store->list(), job.zielpfad);
            if (!there.isEmpty())
                KeepNewestAtDestination(ctx, dry, job, d.keep.isEmpty() ? job.aufbewahren : d.keep,
                                        there, others);
        } catch (const remote::RemoteError& e) {
            err << QStringLiteral("-> Liste von <%1> fehlgeschlagen: %2")
                       .arg(d.address(), e.message())
                << "\n";
            code = kExitFailed;
        }
    }
    return code;
}

// Wrong use or an unknown job returns 2. A job without destinations, or without the one named by
// --from, returns 1. A listing covers every chosen destination, while a fetch uses only the first
// one. Failures are reported per destination, and the loop goes on after each.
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
    // FieldValue reads the current row, so this must come before the Name, UNCPfad and Zielpfad
    // reads. The settings section is looked up under the table's Name.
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
