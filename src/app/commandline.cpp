/*
 * Runs the program's command-line options without the main window. CommandLineMain either hands
 * "--designer" to the report designer, set up with the window's font, locale and dialogs, or
 * starts a console application around RunCommandLine between CreateBasisDef and DestroyBasisDef.
 * RunCommandLine picks one handler by the second argument. It turns any exception from a handler
 * into exit code 3 and any unknown option into a usage message with exit code 2. The handlers
 * share a Context holding the job file path and the two output streams. They read job names from
 * the JOB lines of that file and past runs from the journal beside it.
 */
#include "app/commandline.h"

#include "app/fetchcommand.h"
#include "app/germantexts.h"
#include "app/guidialogs.h"
#include "app/healthcheck.h"
#include "app/programfiles.h"
#include "app/programinfo.h"
#include "app/signalexit.h"
#include "base/basisdef.h"
#include "base/clock.h"
#include "base/datetimetext.h"
#include "base/helpers.h"
#include "base/jobname.h"
#include "base/programhome.h"
#include "platform/text/textfile.h"
#include "report/designer/designerwindow.h"
#include "run/runjournal.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QTextStream>
#include <cmath>
#include <optional>

namespace ds {
namespace {

// Default limits for --check. A last good run older than 26 hours warns, and one older than 36
// hours is critical.
constexpr double kDefaultWarnHours = 26;
constexpr double kDefaultCritHours = 36;
// A bad call and an unknown job both give 2, so the exit code alone cannot tell them apart.
constexpr int kExitUsage = 2;
constexpr int kExitNoSuchJob = 2;
constexpr int kExitFileError = 3;

// out and err refer to the streams RunCommandLine was given, so a Context must not outlive them.
struct Context {
    QString jobFilePath;
    QTextStream& out;
    QTextStream& err;
};

// Returns exit code 2 so every caller can end with this one statement.
int usage(Context& c, const QString& message) {
    c.err << message << "\n" << QStringLiteral("Hilfe: datensicherung --help") << "\n";
    return kExitUsage;
}

// An unreadable job file gives an empty list, so the caller reports the job as not found instead
// of failing.
QStringList jobNames(const QString& jobFilePath) {
    return JobNames(text::readLines(jobFilePath).value_or(QStringList()));
}

// The job's name as Backup.ini spells it: the exact name first, else the first that is the same
// by the rule of base/jobname.h (as an unattended run finds it).
std::optional<QString> findJob(const QStringList& names, const QString& wanted) {
    if (names.contains(wanted))
        return wanted;
    // When several names match by the rule, the first in file order wins.
    for (const QString& name : names)
        if (SameJobName(name, wanted))
            return name;
    return std::nullopt;
}

// Hours as given to --warn or --crit: a number of 0 or more, "." or "," as decimal mark.
std::optional<double> hours(const QString& text) {
    // For example, " 1,5 " becomes "1.5" and gives 1.5 hours. "-1", "nan", "inf" and "2e6" are all
    // rejected.
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double h = t.toDouble(&ok);
    if (!ok || !std::isfinite(h) || h < 0 || h > 1e6)
        return std::nullopt;
    return h;
}

QString ageText(qint64 seconds) {
    // For example, 59 s gives "0 min" and 5400 s gives "1 h 30 min".
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString localText(const QDateTime& at) {
    return DateTimeText(at.toLocalTime());
}

// ---- --list ------------------------------------------------------------------------------

int list(Context& c) {
    for (const QString& name : jobNames(c.jobFilePath))
        c.out << name << "\n";
    return 0;
}

// ---- --check -----------------------------------------------------------------------------

struct CheckArgs {
    QString job;
    double warnHours = kDefaultWarnHours;
    double critHours = kDefaultCritHours;
};

// A monitoring system reads the first line up to "|"; a job name or argument with control
// characters (a line feed, an escape sequence) must not end the line or reach its screen raw.
QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Replaces C0 controls and DEL through the C1 range with hex escapes. For example, a line
        // feed becomes "\x0A".
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x") +
                   QString::number(int(u), 16).rightJustified(2, u'0').toUpper();
        else
            out += ch;
    }
    return out;
}

int report(Context& c, CheckState state, const QString& text, const QString& perf) {
    // Indexed by the state, so CheckState must run 0 to 3 in this order. The state is also the
    // exit code that is returned.
    static const char* const words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    c.out << words[state] << " - " << printable(text) << " | " << perf << "\n";
    return state;
}

QString unknownPerf() {
    // "U" marks a figure as unknown in the performance data.
    return QStringLiteral("age=U duration=U size=U");
}

int check(Context& c, const CheckArgs& a) {
    const std::optional<QString> job = findJob(jobNames(c.jobFilePath), a.job);
    if (!job)
        return report(c, CheckUnknown, QStringLiteral("Job \"%1\" nicht gefunden").arg(a.job),
                      unknownPerf());
    // last is the job's latest run, and lastGood is its latest successful run. Either may be
    // empty.
    const auto [last, lastGood] =
        ReadLastRuns(BesideJobFile(c.jobFilePath, kJournalFileName), *job);
    if (!last)
        return report(c, CheckUnknown, QStringLiteral("Job \"%1\" ist noch nie gelaufen").arg(*job),
                      unknownPerf());

    // With the defaults, warn is 93600 s and crit is 129600 s.
    const qint64 warn = qint64(a.warnHours * 3600);
    const qint64 crit = qint64(a.critHours * 3600);
    // age is -1 when there has never been a good run. A good run whose end lies after the current
    // clock is clamped to 0 rather than going negative.
    const qint64 age = lastGood ? qMax<qint64>(0, lastGood->end.secsTo(Clock::now())) : -1;
    // For example, "age=7200s;93600;129600;0": the age followed by the warning limit, the critical
    // limit and a minimum of 0.
    QString perf = (lastGood ? QStringLiteral("age=%1s").arg(age) : QStringLiteral("age=U")) +
                   QStringLiteral(";%1;%2;0").arg(warn).arg(crit);
    if (lastGood) {
        perf += QStringLiteral(" duration=%1s").arg(lastGood->start.secsTo(lastGood->end));
        perf += lastGood->archiveBytes >= 0
                    ? QStringLiteral(" size=%1B").arg(lastGood->archiveBytes)
                    : QStringLiteral(" size=U");
        // Copies off the machine, for jobs that make them: how many were verified.
        if (!lastGood->copies.isEmpty())
            perf += QStringLiteral(" copies=%1").arg(lastGood->copies.size());
    } else {
        perf += QStringLiteral(" duration=U size=U");
    }

    CheckState state = CheckOk;
    QString text;
    // A failed last run is critical whatever its age. Otherwise age alone decides, and this branch
    // relies on lastGood being set once the last run succeeded. For example, an age of 100000 s
    // with the defaults is above 93600 and below 129600, which gives WARNING.
    if (!last->succeeded()) {
        state = CheckCritical;
        text = QStringLiteral("Job \"%1\": letzter Lauf am %2 nicht erfolgreich (%3)")
                   .arg(*job, localText(last->end), last->result);
    } else {
        text = QStringLiteral("Job \"%1\": letzter erfolgreicher Lauf vor %2 (%3)")
                   .arg(*job, ageText(age), localText(lastGood->end));
        state = age > crit ? CheckCritical : age > warn ? CheckWarning : CheckOk;
    }
    // A job with a database: its health figures, judged by the job's limits.
    if (const std::optional<HealthVerdict> health = JobHealth(c.jobFilePath, *job)) {
        // The health verdict is merged through WorseState. Its text and figures are appended to
        // the same single line.
        state = WorseState(state, health->state);
        if (!health->text.isEmpty())
            text += QStringLiteral("; ") + health->text;
        if (!health->perf.isEmpty())
            perf += u' ' + health->perf;
    }
    return report(c, state, text, perf);
}

int checkCommand(Context& c, const QStringList& args) {
    const QString use = QStringLiteral(
        "Aufruf: datensicherung --check <Job> [--warn <Stunden>] [--crit <Stunden>]");
    CheckArgs a;
    bool haveJob = false;
    // Starts at 2, past the program and "--check". Options may stand before or after the job name,
    // and a second bare argument is a usage error.
    for (int i = 2; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--warn") || arg == QLatin1String("--crit")) {
            if (i + 1 >= args.size())
                return report(c, CheckUnknown, QStringLiteral("%1 ohne Stundenzahl").arg(arg),
                              unknownPerf());
            // The pre-increment consumes the value, so the loop does not read it again as the job
            // name.
            const std::optional<double> h = hours(args.at(++i));
            if (!h)
                return report(
                    c, CheckUnknown,
                    QStringLiteral("Ungültige Stundenzahl für %1: \"%2\"").arg(arg, args.at(i)),
                    unknownPerf());
            (arg == QLatin1String("--warn") ? a.warnHours : a.critHours) = *h;
        } else if (!haveJob) {
            a.job = arg;
            haveJob = true;
        } else {
            return report(c, CheckUnknown, use, unknownPerf());
        }
    }
    // An empty job name counts as missing.
    if (!haveJob || a.job.isEmpty())
        return report(c, CheckUnknown, use, unknownPerf());
    // An exception from reading the files becomes an UNKNOWN line here, so a monitor still gets
    // its one line. Otherwise RunCommandLine would return exit code 3.
    try {
        return check(c, a);
    } catch (const std::exception& e) {
        return report(c, CheckUnknown, QString::fromUtf8(e.what()), unknownPerf());
    }
}

// ---- --history ---------------------------------------------------------------------------

QString historyLine(const JournalEntry& e) {
    QStringList codes;
    for (int code : e.steps)
        codes << QString::number(code);
    // For example: the local start time, the result padded to 10 characters, the duration
    // right-aligned in 6, then "Schritte 3,4", or "-" when no steps are listed.
    QString line = QStringLiteral("%1  %2  %3 s  Schritte %4")
                       .arg(localText(e.start), e.result.leftJustified(10),
                            QString::number(e.start.secsTo(e.end)).rightJustified(6),
                            codes.isEmpty() ? QStringLiteral("-") : codes.join(u','));
    if (!e.archivePath.isEmpty())
        line += QStringLiteral("  Archiv %1 (%2 Bytes)").arg(e.archivePath).arg(e.archiveBytes);
    return line;
}

int history(Context& c, const QStringList& args) {
    QString wanted;
    bool json = false;
    // Accepts one non-empty job name and "--json" in any order. Anything further is a usage error.
    for (int i = 2; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--json"))
            json = true;
        else if (wanted.isEmpty() && !args.at(i).isEmpty())
            wanted = args.at(i);
        else
            return usage(c, QStringLiteral("Aufruf: datensicherung --history <Job> [--json]"));
    }
    if (wanted.isEmpty())
        return usage(c, QStringLiteral("Aufruf: datensicherung --history <Job> [--json]"));
    const QString journal = BesideJobFile(c.jobFilePath, kJournalFileName);
    // A job that is no longer in Backup.ini still has its runs in the journal.
    const QString job = findJob(jobNames(c.jobFilePath), wanted).value_or(wanted);
    const QList<JournalEntry> entries = ReadJournal(journal, job);
    // The job counts as unknown only when neither the journal nor the job file knows it.
    if (entries.isEmpty() && !findJob(jobNames(c.jobFilePath), wanted)) {
        c.err << QStringLiteral("Job \"%1\" nicht gefunden").arg(wanted) << "\n";
        return kExitNoSuchJob;
    }
    // Prints a JSON array with one JournalLine per run. No runs give "[]".
    if (json) {
        c.out << "[";
        for (qsizetype i = 0; i < entries.size(); ++i)
            c.out << (i ? ",\n" : "\n") << QString::fromUtf8(JournalLine(entries.at(i)));
        c.out << (entries.isEmpty() ? "]\n" : "\n]\n");
        return 0;
    }
    if (entries.isEmpty())
        c.out << QStringLiteral("Job \"%1\" ist noch nie gelaufen").arg(job) << "\n";
    for (const JournalEntry& e : entries)
        c.out << historyLine(e) << "\n";
    return 0;
}

} // namespace

// Collects the names from lines starting with "JOB" in any case. The name is the text before the
// '=' from its fifth character on, cut to 20 characters; for example, a key "JOB_Montag" gives
// "Montag".
QStringList JobNames(const QStringList& jobFileLines) {
    QStringList names;
    for (const QString& line : jobFileLines) {
        if (!line.startsWith(QLatin1String("JOB"), Qt::CaseInsensitive))
            continue;
        const QString name = TextBefore(line, u'=').mid(4, 20);
        // The first JOB line without a name ends the list, so later JOB lines are never listed.
        if (name.isEmpty())
            break; // the window stops loading there as well
        names.append(name);
    }
    return names;
}

QStringList ArgumentList(int argc, char* argv[]) {
    QStringList list;
    // Converts from the local 8-bit encoding, as the other arguments arrive from the shell.
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

bool IsCommandLineOption(const QStringList& arguments) {
    // Only the first argument decides. "-h" is the one short form accepted.
    return arguments.size() > 1 && (arguments.at(1).startsWith(QLatin1String("--")) ||
                                    arguments.at(1) == QLatin1String("-h"));
}

int RunCommandLine(const QStringList& args, const QString& jobFilePath, QTextStream& out,
                   QTextStream& err) {
    Context c{jobFilePath, out, err};
    const QString option =
        args.value(1) == QLatin1String("-h") ? QStringLiteral("--help") : args.value(1);
    // These options take no argument of their own, so anything after them is rejected before
    // running.
    const bool alone = option == QLatin1String("--list") || option == QLatin1String("--help") ||
                       option == QLatin1String("--version");
    if (alone && args.size() > 2)
        return usage(c, QStringLiteral("Zu viele Argumente für %1").arg(option));
    try {
        if (option == QLatin1String("--check"))
            return checkCommand(c, args);
        if (option == QLatin1String("--help")) {
            out << HelpLines().join(u'\n') << "\n";
            return 0;
        }
        if (option == QLatin1String("--version")) {
            out << VersionText() << "\n";
            return 0;
        }
        if (option == QLatin1String("--list"))
            return list(c);
        if (option == QLatin1String("--history"))
            return history(c, args);
        // Both share one handler, which tells them apart by the same argument.
        if (option == QLatin1String("--fetch") || option == QLatin1String("--list-remote"))
            return FetchCommand(args, jobFilePath, out, err);
        if (option == QLatin1String("--dry-run"))
            return RetentionDryRun(args, jobFilePath, out, err);
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return kExitFileError;
    }
    // Reached for every option that no branch above took.
    return usage(c, QStringLiteral("Unbekannte Option \"%1\"").arg(option));
}

int CommandLineMain(int argc, char* argv[]) {
    // The designer is chosen before any application object exists. designerMain builds its own and
    // runs this setup on it.
    if (const QStringList args = ArgumentList(argc, argv);
        args.value(1) == QLatin1String("--designer"))
        return designer::designerMain(argc, argv, args.value(2), [](QApplication& app) {
            InstallSignalExit({}); // a signal leaves the designer as it leaves the window
            QFont font(QStringLiteral("Arial"), 9); // the window's font
            font.setStyleHint(QFont::SansSerif);
            QApplication::setFont(font);
            UseProgramLocale();
            InstallGermanTranslations(app);
            InstallWidgetDialogs();
        });
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Datensicherung"));
    UseProgramLocale(); // German dates and numbers, as in the window, whatever LANG says
    const QString programFile = QCoreApplication::applicationFilePath();
    // The options only print and read: a home that is not there yet stays so.
    CreateBasisDef(programFile,
                   ChooseProgramHome(QFileInfo(programFile).absolutePath(),
                                     HomeEnvironment::fromProcess(), HomeFolder::LookOnly));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code = RunCommandLine(QCoreApplication::arguments(), DefaultJobFilePath(), out, err);
    // Both streams are flushed before DestroyBasisDef and the return, so no buffered output is
    // lost at exit.
    out.flush();
    err.flush();
    DestroyBasisDef();
    return code;
}

int SessionExitCode(SessionEnd end) {
    // Matches the option exit codes: 0 for an interactive or successful session, 1 on failure, 2
    // for an unknown job and 3 on error. Any value not listed falls through to 1.
    switch (end) {
    case SessionEnd::Interactive:
    case SessionEnd::Succeeded:
        return 0;
    case SessionEnd::Failed:
        return 1;
    case SessionEnd::NoSuchJob:
        return kExitNoSuchJob;
    case SessionEnd::Error:
        return kExitFileError;
    }
    return 1;
}

} // namespace ds
