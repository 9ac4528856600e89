#include "script/scriptengine.h"

#include "base/messagedialog.h"
#include "platform/firebird/dbcredentials.h"
#include "script/hostadapters.h"
#include "script/ibxclasses.h"

namespace ds::script {
namespace {

const QString kCaption = QStringLiteral("Datensicherung");

// MessageDlg(Text, Type, Buttons, HelpCtx) as a dialog of the program: the type's symbol and
// the offered buttons in the program's dialog specification.
int showScriptDialog(const QString& message, int type, int buttons) {
    static const char kinds[] = {'!', 'X', '*', '?'};
    QString spec;
    if (type >= 0 && type < int(sizeof kinds))
        spec += QLatin1Char(kinds[type]);
    // Bits of the button set: mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore.
    static const char letters[] = {'J', 'N', 'O', 'A', 'A', 'W', 'I'};
    QString shown;
    for (int bit = 0; bit < int(sizeof letters); ++bit)
        if ((buttons & (1 << bit)) && !shown.contains(QLatin1Char(letters[bit])))
            shown += QLatin1Char(letters[bit]);
    spec += shown.isEmpty() ? QStringLiteral("O") : shown;
    return MessageDialog(spec, kCaption, QStringLiteral("%s"), {message});
}

} // namespace

ScriptEngine::ScriptEngine(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("fsScript1"));
    RegisterHostAdapters(m_interpreter);
    RegisterIbxClasses(m_interpreter, DatabaseCredentials());
    m_interpreter.setOutputHandler([](const QString& text) {
        MessageDialog(QStringLiteral("*"), kCaption, QStringLiteral("%s"), {text});
    });
    m_interpreter.setDialogHandler(showScriptDialog);
}

} // namespace ds::script
