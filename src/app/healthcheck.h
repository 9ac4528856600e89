#pragma once
// The health figures of a job's database for --check: read from the database's header (through
// its monitoring table), shown as performance data, and judged against the limits the job's
// section of Datensicherung.conf sets for the gap between the oldest active and the next
// transaction (TransaktionsLueckeWarnung, TransaktionsLueckeKritisch; none set: no verdict).

#include "app/commandline.h"

#include <QString>

#include <optional>

namespace ds {

struct HealthVerdict {
    CheckState state = CheckOk;
    QString text; // German, empty when all is well
    QString perf; // empty when the figures could not be read
};

// The verdict for the job of that name in the job file; nullopt for a job without a database.
std::optional<HealthVerdict> JobHealth(const QString& jobFilePath, const QString& job);

// The worse of two states: CRITICAL above UNKNOWN above WARNING above OK.
CheckState WorseState(CheckState a, CheckState b);

} // namespace ds
