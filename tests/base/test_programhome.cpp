// Where the program keeps its files: the chosen folder for each environment, and the folder
// made readable by its owner only when the program creates it.

#include "base/basisdef.h"
#include "base/programhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace ds;

class TestProgramHome : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A path inside the folder shared by the slots that have no data rows.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // The rows show the order of choice: a home given explicitly, made if missing; then the
    // program's folder if it exists and is writable; then datensicherung under an absolute
    // XDG_CONFIG_HOME; then .config/datensicherung in the user's home.
    void chosenFolder_data() {
        QTest::addColumn<QString>("explicitHome");
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("executableDir");
        QTest::addColumn<QString>("expected"); // relative to the temporary folder unless absolute
        QTest::addColumn<bool>("created");     // the program made the folder

        QTest::newRow("variable wins over a writable program folder") << "eigenes"
                                                                      << ""
                                                                      << "programm"
                                                                      << "eigenes" << true;
        QTest::newRow("variable naming an existing folder") << "programm"
                                                            << "xdg"
                                                            << "/usr/bin"
                                                            << "programm" << false;
        QTest::newRow("writable program folder") << ""
                                                 << "xdg"
                                                 << "programm"
                                                 << "programm" << false;
        QTest::newRow("installed in /usr/bin") << ""
                                               << ""
                                               << "/usr/bin"
                                               << "user/.config/datensicherung" << true;
        QTest::newRow("installed in /usr/bin with XDG_CONFIG_HOME") << ""
                                                                    << "xdg"
                                                                    << "/usr/bin"
                                                                    << "xdg/datensicherung" << true;
        QTest::newRow("relative XDG_CONFIG_HOME is ignored")
            << ""
            << "relativ/xdg"
            << "/usr/local/bin"
            << "user/.config/datensicherung" << true;
        QTest::newRow("program folder that does not exist") << ""
                                                            << "xdg"
                                                            << "weg"
                                                            << "xdg/datensicherung" << true;
    }

    void chosenFolder() {
        QFETCH(QString, explicitHome);
        QFETCH(QString, configHome);
        QFETCH(QString, executableDir);
        QFETCH(QString, expected);
        QFETCH(bool, created);
        QTemporaryDir dir;
        // Relative table paths are placed in this row's temporary folder. Empty and absolute ones
        // stay as they are, and those starting with relativ stay relative, so that a relative
        // configHome reaches ChooseProgramHome unchanged.
        auto inDir = [&](const QString& p) {
            return p.isEmpty() || QDir::isAbsolutePath(p) || p.startsWith("relativ")
                       ? p
                       : dir.filePath(p);
        };
        // Only programm and user exist beforehand, so the rows naming other folders show whether
        // ChooseProgramHome creates them.
        QVERIFY(QDir(dir.path()).mkpath("programm"));
        QVERIFY(QDir(dir.path()).mkpath("user"));
        HomeEnvironment env;
        env.explicitHome = inDir(explicitHome);
        env.configHome = inDir(configHome);
        // The user's home is always set, so the last fallback has somewhere to go.
        env.userHome = dir.filePath("user");

        const QString home = ChooseProgramHome(inDir(executableDir), env);
        QCOMPARE(home, inDir(expected));
        // The mask keeps Qt's owner, group and other bits and drops its bits for the current user,
        // so a folder the program made must be rwx for its owner and closed to everyone else.
        QVERIFY(QFileInfo(home).isDir());
        if (created)
            QCOMPARE(QFile::permissions(home) & 0x7077,
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A folder the user made himself keeps the permissions he gave it.
    void existingConfigFolderKeepsItsPermissions() {
        // The folder exists before the call, so ChooseProgramHome only has to pick it.
        const QString config = path("xdg/datensicherung");
        QVERIFY(QDir().mkpath(config));
        const QFile::Permissions before = QFile::permissions(config);
        HomeEnvironment env;
        env.configHome = path("xdg");
        QCOMPARE(ChooseProgramHome("/usr/bin", env), config);
        QCOMPARE(QFile::permissions(config), before);
    }

    void programFolderWithoutWriteAccess() {
        if (::geteuid() == 0)
            QSKIP("root may write into every folder");
        const QString program = path("schreibgeschuetzt");
        QVERIFY(QDir().mkpath(program));
        // Only read and search remain for the owner, so the program folder is not writable.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        HomeEnvironment env;
        env.configHome = path("xdg2");
        const QString home = ChooseProgramHome(program, env);
        // Write access is given back before the comparison, since a failing QCOMPARE leaves the
        // slot at once and QTemporaryDir must still be able to delete the folder.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(home, path("xdg2/datensicherung"));
    }

    // The program's files are found through HomePath, which ends in a separator; without a
    // home of its own the program's folder is the home.
    void homePathOfTheSettings() {
        // HomePath follows the latest CreateBasisDef, while ExePath still comes from the
        // executable path.
        CreateBasisDef("/opt/ds/datensicherung", path("heim"));
        QCOMPARE(HomePath(), path("heim") + "/");
        QCOMPARE(BasisDef().GetValue("ExePath"), QStringLiteral("/opt/ds/"));
        CreateBasisDef("/opt/ds/datensicherung");
        QCOMPARE(HomePath(), QStringLiteral("/opt/ds/"));
        // Removes the settings made here so that they do not carry over into later slots.
        DestroyBasisDef();
    }
};

QTEST_GUILESS_MAIN(TestProgramHome)
#include "test_programhome.moc"
