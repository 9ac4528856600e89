#include "jobs/jobrules.h"

#include "base/messagedialog.h"
#include "text/windows1252.h"

namespace ds {
namespace {

const QString kCaption = QStringLiteral("Datensicherung");

// A value must come back from the job file as it went in: line breaks end a job line, and
// characters outside Windows-1252 cannot be stored.
bool valuesCanBeStored(const JobTable& table) {
    for (int f = 0; f < JobFields().size(); ++f) {
        const QString value = table.FieldValue(f);
        bool suspicious = false;
        for (QChar c : value)
            suspicious |= c == u'\r' || c == u'\n' || c.unicode() > 0xFF;
        if (!suspicious)
            continue;
        const QString name = QString::fromLatin1(JobFields().at(f).name);
        if (value.contains(u'\r') || value.contains(u'\n')) {
            MessageDialog(QStringLiteral("!"), kCaption,
                          QStringLiteral("Das Feld \"%s\" darf keinen Zeilenumbruch enthalten."),
                          {name});
            return false;
        }
        if (!text::fitsWindows1252(value)) {
            MessageDialog(QStringLiteral("!"), kCaption,
                          QStringLiteral("Das Feld \"%s\" enthält Zeichen, die in Backup.ini "
                                         "nicht gespeichert werden können."),
                          {name});
            return false;
        }
    }
    return true;
}

} // namespace

JobRules::JobRules(JobTable& table, JobFile& file) : m_file(file) {
    table.setBeforePost([this](JobTable& t) { return BeforePost(t); });
    table.setBeforeDelete([this](JobTable& t) { BeforeDelete(t); });
}

bool JobRules::BeforePost(JobTable& table) {
    if (table.FieldValue(QStringLiteral("Name")).isEmpty()) {
        MessageDialog(QStringLiteral("O"), kCaption, QStringLiteral("Bitte Namen eingeben"));
        return false;
    }
    // Values read from the job file itself came from Windows-1252 lines: nothing to check.
    if (m_writeThrough && !valuesCanBeStored(table))
        return false;
    if (m_writeThrough)
        m_file.SaveJob(table, false);
    return true;
}

void JobRules::BeforeDelete(JobTable& table) {
    if (!table.FieldValue(QStringLiteral("Name")).isEmpty())
        m_file.SaveJob(table, true);
}

} // namespace ds
