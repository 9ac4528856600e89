#include "app/germantexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace ds {

QLocale ProgramLocale(const QLocale& system) {
    if (system.language() == QLocale::German)
        return system;
    return QLocale(QLocale::German, QLocale::Germany);
}

void UseProgramLocale() {
    QLocale::setDefault(ProgramLocale());
}

QStringList InstallGermanTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale german(QLocale::German, QLocale::Germany);
    QStringList loaded;
    // "qt" bundles the catalogues of Qt's modules (qtbase: dialogs, menus, print dialog).
    for (const char* catalogue : {"qt", "qscintilla"}) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(german, QString::fromLatin1(catalogue), QStringLiteral("_"), folder))
            continue;
        translator->setParent(&app); // the application owns it from here on
        QCoreApplication::installTranslator(translator.release());
        loaded.append(QString::fromLatin1(catalogue));
    }
    return loaded;
}

} // namespace ds
