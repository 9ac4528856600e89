/*
 * Builds fixtures for the report engine tests: an in-memory customer table with generated rows,
 * the example template's path, template files wrapped around given page content, and a scoped
 * switch of the C locale to German. GermanLocale saves the current locale when constructed and
 * restores it when destroyed, so it must outlive the code it affects.
 */
#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <clocale>

namespace testsupport {

ds::report::MemoryTable customers(int rows) {
    ds::report::MemoryTable table;
    table.fields = {"KUNDENNR", "NAME", "ORT", "UMSATZ", "ANGELEGT"};
    const QStringList towns{"München", "Köln", "Düsseldorf", "Berlin"};
    // Row i takes towns[i % 4], so row 1 is Köln and row 4 München; UMSATZ is 1000.5 * i and
    // ANGELEGT is i days after 2024-01-01. With rows <= 0 only the fields are set.
    for (int i = 1; i <= rows; ++i)
        table.rows.append(QVariantList{i, QStringLiteral("Kunde %1 GmbH").arg(i),
                                       towns[i % towns.size()], 1000.5 * i,
                                       QDate(2024, 1, 1).addDays(i)});
    return table;
}

QString examplePath() {
    return QStringLiteral(DS_SOURCE_DIR "/examples/kundenliste.frf");
}

QString writeTemplate(const QString& dir, const QString& pageContent, const QString& fileName) {
    const QString path = QDir(dir).filePath(fileName);
    QFile file(path);
    // An empty string, not a path, signals that the file could not be opened.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Report Format=\"ds-report\" Version=\"1\" Title=\"Test\">\n"
                              "<Page Size=\"A5\" MarginLeft=\"10\" MarginTop=\"10\" "
                              "MarginRight=\"10\" MarginBottom=\"10\">\n%1\n</Page>\n</Report>\n")
                   .arg(pageContent)
                   .toUtf8());
    return path;
}

GermanLocale::GermanLocale(const QString& privateFolder) {
    previous_ = std::setlocale(LC_ALL, nullptr);
    const char* name = "de_DE.UTF-8";
    if (!std::setlocale(LC_ALL, name)) {
        QDir().mkpath(privateFolder);
        // The locale is compiled into privateFolder, and LOCPATH then points setlocale there.
        QProcess::execute("localedef",
                          {"-i", "de_DE", "-f", "UTF-8", QDir(privateFolder).filePath(name)});
        qputenv("LOCPATH", QFile::encodeName(privateFolder));
        if (!std::setlocale(LC_ALL, name))
            return;
    }
    // The locale counts as active only if the decimal point is a comma.
    active_ = std::localeconv()->decimal_point == QByteArray(",");
}

GermanLocale::~GermanLocale() {
    std::setlocale(LC_ALL, previous_.constData());
}

} // namespace testsupport
