/*
 * Holds the job fields in one static table with their widths. From that table it derives the order
 * of a stored job line and the presets for Art. JobFieldIndex searches the table by name without
 * regard to letter case. JobFileFieldOrder maps the names of a job line to table indices once, on
 * its first call.
 */
#include "jobs/jobfields.h"

#include <QStringList>

namespace ds {

const QList<JobField>& JobFields() {
    // JobFieldIndex returns positions in this list, so inserting a field moves every later index.
    // A job line's reader cuts each value to its field's width.
    static const QList<JobField> fields = {
        {"Art", 30},
        {"Servername", 50},
        {"Datenpfad", 100},
        {"Zielpfad", 100},
        {"Protocol", 5},
        {"Name", 20},
        {"UNCPfad", 100},
        {"Host", 100},
        {"Username", 50},
        {"EMailAbsender", 50},
        {"EMailAn", 100},
        {"ErrorAn", 100},
        {"AuthPass", 50},
        {"AuthUser", 50},
        {"Kommentar", 50},
        {"Include", 50},
        {"Password", 50},
        {"Mandant", 1},
        {"FRFPfad", 50},
        {"SQLExport", 50},
        {"Reportout", 50},
        {"Anhang", 50},
        // Kept in Datensicherung.conf, not in Backup.ini.
        {"Aufbewahren", 10},
        {"Rolle", 63},
        {"Verschluesselung", 10},
        {"CADatei", 250},
        {"TokenBefehl", 250},
        {"KlartextErlaubt", 5},
    };
    return fields;
}

int JobFieldIndex(const QString& name) {
    const auto& fields = JobFields();
    // A linear search in which the first match wins, e.g. "servername" gives 1 and "Unknown" gives
    // -1.
    for (int i = 0; i < fields.size(); ++i)
        if (name.compare(QLatin1String(fields[i].name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const QList<int>& JobFileFieldOrder() {
    // Built once, on the first call; every name here must be in JobFields, or its entry becomes
    // -1.
    static const QList<int> order = [] {
        // Protocol comes second here but fifth in the table. Name is left out because the line's
        // key "JOB_" + name carries it.
        const char* names[] = {"Art",      "Protocol", "Servername", "Datenpfad",     "Zielpfad",
                               "UNCPfad",  "Host",     "Username",   "EMailAbsender", "EMailAn",
                               "ErrorAn",  "AuthPass", "AuthUser",   "Kommentar",     "Include",
                               "Password", "Mandant",  "FRFPfad",    "SQLExport",     "Reportout",
                               "Anhang"};
        QList<int> o;
        for (const char* n : names)
            o.append(JobFieldIndex(QLatin1String(n)));
        return o;
    }();
    return order;
}

const QStringList& ArtPresets() {
    // Each preset is a name, "=", then step numbers separated by commas; combined presets reuse
    // the single steps' numbers, e.g. Sichern=3,4,5 runs BackUp, Restore and Zip.
    static const QStringList presets = {QStringLiteral("Sichern=3,4,5"),
                                        QStringLiteral("Rücksichern=6,7"),
                                        QStringLiteral("Ersetzen=1,3,4,7"),
                                        QStringLiteral("StopStart=1,2"),
                                        QStringLiteral("ServerStop=1"),
                                        QStringLiteral("ServerStart=2"),
                                        QStringLiteral("BackUp=3"),
                                        QStringLiteral("Restore=4"),
                                        QStringLiteral("Zip=5"),
                                        QStringLiteral("Unzip=6"),
                                        QStringLiteral("Replace=7"),
                                        QStringLiteral("Print=8"),
                                        QStringLiteral("SQLExport=9")};
    return presets;
}

} // namespace ds
