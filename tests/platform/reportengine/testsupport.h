#pragma once
// Shared pieces of the report engine tests: the customer table of the example template,
// template files written on the fly, external readers.

#include "platform/reportengine/memorydatabase.h"

#include <QStringList>

namespace testsupport {

// The table KUNDEN with rows customers: KUNDENNR, NAME, ORT, UMSATZ, ANGELEGT.
ds::report::MemoryTable customers(int rows);
QString examplePath();
// Writes a template around page content (datasets and bands) into dir; returns its path.
QString writeTemplate(const QString& dir, const QString& pageContent,
                      const QString& fileName = QStringLiteral("test.frf"));

// Switches the process to the German locale (de_DE.UTF-8) for as long as it exists, as a
// German Windows or desktop session would. Where the system lacks that locale it is compiled
// into a private folder (localedef, LOCPATH). active() is false when neither works.
class GermanLocale {
public:
    explicit GermanLocale(const QString& privateFolder);
    ~GermanLocale();
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
    bool active() const { return active_; }

private:
    QByteArray previous_;
    bool active_ = false;
};

} // namespace testsupport
