// Program entry: settings store, application, main window; runs a job named on the command
// line unattended and ends with 0 only when that run succeeded.

#include "app/commandline.h"
#include "app/germantexts.h"
#include "app/guidialogs.h"
#include "app/signalexit.h"
#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/programhome.h"
#include "base/version.h"
#include "platform/firebird/dbcredentials.h"
#include "report/tpprint.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <cstdio>

namespace {

// Without a display nobody could answer a window: use the offscreen platform, whose message
// dialogs print to standard error and answer with their default button.
void chooseHeadlessPlatform() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void chooseFont() {
    // Arial where installed; fontconfig maps it to a metric-compatible face otherwise.
    QFont font(QStringLiteral("Arial"), 9);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}

QtMessageHandler g_defaultHandler = nullptr;

// Qt's notes about the offscreen platform are of no use to the person reading a run's output.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && (message.contains(QLatin1String("propagateSizeHints")) ||
                                 message.contains(QLatin1String("XDG_RUNTIME_DIR"))))
        return;
    g_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ds::kProgramVersion));
    // --list, --check, --history, --version, --help: answered without a window.
    if (ds::IsCommandLineOption(ds::ArgumentList(argc, argv)))
        return ds::CommandLineMain(argc, argv);
    chooseHeadlessPlatform();
    g_defaultHandler = qInstallMessageHandler(quietPlatformNotes);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Datensicherung"));
    ds::UseProgramLocale();
    ds::InstallGermanTranslations(app);
    const QString programFile = QApplication::applicationFilePath();
    ds::CreateBasisDef(programFile, ds::ChooseProgramHome(QFileInfo(programFile).absolutePath(),
                                                          ds::HomeEnvironment::fromProcess()));
    const QString platform = QGuiApplication::platformName();
    const bool headless =
        platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    if (!headless)
        ds::InstallWidgetDialogs();
    chooseFont();

    const QStringList args = QApplication::arguments();
    if (headless && args.value(1).isEmpty()) {
        // Without a display the program can only run a job: nobody could use the window.
        std::fprintf(stderr, "Aufruf: %s <Jobname> | CLIPBOARD\n",
                     qPrintable(QFileInfo(args.value(0)).fileName()));
        ds::DestroyBasisDef();
        return 2;
    }
    int exitCode = 0;
    {
        ds::TDatensicherung window(args.size() > 1 ? args.at(1) : QString());
        ds::TpPrint print(ds::DatabaseCredentials());
        window.setPrint(&print);
        // A signal stops a running job at its next line and leaves every event loop.
        ds::InstallSignalExit([&window] { window.runContext().abort = true; });
        window.show();
        QApplication::exec();
        exitCode = ds::SignalExitRequested() ? 1 : ds::SessionExitCode(window.sessionEnd());
    }
    ds::DestroyBasisDef();
    return exitCode;
}
