/*
 * Turns a specification text into a DialogRequest and routes it. An answer queued by
 * setNextDialogAnswer comes first and the request is recorded; next comes an installed presenter;
 * otherwise the text goes to standard error. The presenter, the answer queue and the record of
 * shown dialogs are function-local statics shared by all calls, and takeShownDialogs hands over
 * the record and empties it.
 */
#include "base/messagedialog.h"

#include "platform/text/delphiformat.h"

#include <QQueue>
#include <cstdio>

namespace ds {
namespace {

DialogPresenter& presenter() {
    static DialogPresenter p;
    return p;
}

QQueue<int>& nextAnswers() {
    static QQueue<int> q;
    return q;
}

QList<DialogRequest>& shownDialogs() {
    static QList<DialogRequest> l;
    return l;
}

// Fixes the order of the buttons whatever the order of the letters in the spec: "NJ" and "JN" both
// give Yes, then No.
constexpr struct {
    char letter;
    int result;
} kButtonOrder[] = {{'J', mrYes},   {'N', mrNo},     {'O', mrOk}, {'A', mrCancel},
                    {'W', mrRetry}, {'I', mrIgnore}, {'L', mrAll}};

// Only ASCII a to z are upper-cased, so the button letters match in either case and other
// characters stay as they are.
QString upperAscii(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

} // namespace

DialogRequest ParseDialogSpec(const QString& specIn) {
    // An empty spec means "*O": information with one OK button.
    QString spec = upperAscii(specIn.isEmpty() ? QStringLiteral("*O") : specIn);
    DialogRequest r;
    if (!spec.isEmpty()) {
        switch (spec.at(0).unicode()) {
        case 'X':
            r.kind = DialogRequest::Kind::Error;
            break;
        case '*':
            r.kind = DialogRequest::Kind::Information;
            break;
        case '?':
            r.kind = DialogRequest::Kind::Confirmation;
            break;
        case '!':
            r.kind = DialogRequest::Kind::Warning;
            break;
        default:
            break;
        }
        // Any other first character stays in the spec and is read as a button letter or ignored.
        if (r.kind != DialogRequest::Kind::Plain)
            spec.remove(0, 1);
    }
    const qsizetype underscore = spec.indexOf(u'_');
    // The position is taken after the kind character is removed, and it picks the button at that
    // place in the fixed order: "?J_N" becomes "J_N", the underscore gives 2, and the default is
    // the second button, No. A position past the last button gives no default.
    const qsizetype defaultPos = underscore + 1; // 1-based, 0 when absent
    if (underscore >= 0)
        spec.remove(underscore, 1);
    for (const auto& b : kButtonOrder)
        if (spec.contains(QChar(b.letter)))
            r.buttons.append(b.result);
    if (r.buttons.isEmpty())
        r.buttons.append(mrOk);
    // The default prefers OK, then Yes, then Retry, otherwise none; the cancel button prefers
    // Cancel, then No, otherwise OK.
    if (r.buttons.contains(mrOk))
        r.defaultButton = mrOk;
    else if (r.buttons.contains(mrYes))
        r.defaultButton = mrYes;
    else if (r.buttons.contains(mrRetry))
        r.defaultButton = mrRetry;
    if (r.buttons.contains(mrCancel))
        r.cancelButton = mrCancel;
    else if (r.buttons.contains(mrNo))
        r.cancelButton = mrNo;
    else
        r.cancelButton = mrOk;
    if (defaultPos > 0)
        r.defaultButton = defaultPos <= r.buttons.size() ? r.buttons.at(defaultPos - 1) : 0;
    return r;
}

QString DialogButtonText(int result) {
    switch (result) {
    case mrYes:
        return QStringLiteral("&Ja");
    case mrNo:
        return QStringLiteral("&Nein");
    case mrOk:
        return QStringLiteral("OK");
    case mrCancel:
        return QStringLiteral("Abbrechen");
    case mrRetry:
        return QStringLiteral("&Wiederholen");
    case mrIgnore:
        return QStringLiteral("&Ignorieren");
    case mrAll:
        return QStringLiteral("&Alle");
    default:
        return {};
    }
}

int MessageDialog(const QString& spec, const QVariant& caption, const QVariant& message,
                  const QVariantList& args) {
    DialogRequest r = ParseDialogSpec(spec);
    const bool captionIsInteger =
        caption.typeId() == QMetaType::Int || caption.typeId() == QMetaType::UInt;
    r.caption = captionIsInteger ? QStringLiteral("???") : caption.toString();
    const bool messageIsInteger =
        message.typeId() == QMetaType::Int || message.typeId() == QMetaType::LongLong;
    r.message =
        messageIsInteger ? message.toString() : text::delphiFormat(message.toString(), args);
    // Formatting has already run, so a bad format throws even when an answer is queued.
    if (!nextAnswers().isEmpty()) {
        shownDialogs().append(r);
        return nextAnswers().dequeue();
    }
    if (presenter())
        return presenter()(r);
    return presentOnStandardError(r);
}

void setDialogPresenter(DialogPresenter p) {
    presenter() = std::move(p);
}

void setNextDialogAnswer(int result) {
    nextAnswers().enqueue(result);
}

QList<DialogRequest> takeShownDialogs() {
    return std::exchange(shownDialogs(), {});
}

int presentOnStandardError(const DialogRequest& request) {
    // Headless dialogs are recorded as well, so tests can read them through takeShownDialogs.
    shownDialogs().append(request);
    const QByteArray text =
        (request.caption + QStringLiteral(": ") + request.message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    // "JN" printed here returns Yes, and "A" returns Cancel because it has no default.
    return request.defaultButton != 0 ? request.defaultButton : request.cancelButton;
}

} // namespace ds
