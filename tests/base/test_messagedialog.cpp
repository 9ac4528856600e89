/*
 * Checks ParseDialogSpec, which turns a short spec into a DialogRequest, and the headless
 * MessageDialog, which records each request for takeShownDialogs and returns either an answer
 * queued with setNextDialogAnswer or the default button. The message is formatted from %s
 * arguments, and a bad format throws text::FormatError out to the caller.
 */
#include "base/messagedialog.h"
#include "platform/text/delphiformat.h"

#include <QTest>

using namespace ds;
using Kind = DialogRequest::Kind;

class TestMessageDialog : public QObject {
    Q_OBJECT
private slots:
    void specs_data() {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("cancelButton");
        // The first character picks the kind: ! warning, X error, ? confirmation; an empty spec is
        // an information, and a spec opening with a button letter is a plain dialog. Letters count
        // in either case, and with none given Ok is the only button.
        QTest::newRow("warning") << "!" << int(Kind::Warning) << QList<int>{mrOk} << int(mrOk)
                                 << int(mrOk);
        QTest::newRow("error") << "X" << int(Kind::Error) << QList<int>{mrOk} << int(mrOk)
                               << int(mrOk);
        QTest::newRow("empty") << "" << int(Kind::Information) << QList<int>{mrOk} << int(mrOk)
                               << int(mrOk);
        QTest::newRow("yes no") << "?JN" << int(Kind::Confirmation) << QList<int>{mrYes, mrNo}
                                << int(mrYes) << int(mrNo);
        // An underscore makes the button after it the default, and at the end it leaves no default
        // at all. Without one, the default is Ok when it is shown, else the first button.
        QTest::newRow("no default")
            << "!O_" << int(Kind::Warning) << QList<int>{mrOk} << 0 << int(mrOk);
        QTest::newRow("plain lower")
            << "jn" << int(Kind::Plain) << QList<int>{mrYes, mrNo} << int(mrYes) << int(mrNo);
        QTest::newRow("nein default") << "?J_N" << int(Kind::Confirmation)
                                      << QList<int>{mrYes, mrNo} << int(mrNo) << int(mrNo);
        QTest::newRow("ja default") << "?_JN" << int(Kind::Confirmation) << QList<int>{mrYes, mrNo}
                                    << int(mrYes) << int(mrNo);
        // Buttons come in a fixed order whatever the spec's order, and a repeated letter counts
        // once. The cancel button is Cancel if shown, else No, else Ok, even where Ok is not among
        // the buttons.
        QTest::newRow("fixed order")
            << "!LIWANOJJ" << int(Kind::Warning)
            << QList<int>{mrYes, mrNo, mrOk, mrCancel, mrRetry, mrIgnore, mrAll} << int(mrOk)
            << int(mrCancel);
        QTest::newRow("retry default") << "xwi" << int(Kind::Error) << QList<int>{mrRetry, mrIgnore}
                                       << int(mrRetry) << int(mrOk);
    }
    void specs() {
        QFETCH(QString, spec);
        QFETCH(int, kind);
        QFETCH(QList<int>, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, cancelButton);
        const DialogRequest r = ParseDialogSpec(spec);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.buttons, buttons);
        QCOMPARE(r.defaultButton, defaultButton);
        QCOMPARE(r.cancelButton, cancelButton);
    }

    void headlessDialogReturnsDefault() {
        QCOMPARE(MessageDialog("!", "BACKUP-TEST", "Keine Server aktiv"), int(mrOk));
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().caption, QStringLiteral("BACKUP-TEST"));
        QCOMPARE(shown.first().message, QStringLiteral("Keine Server aktiv"));
        QCOMPARE(MessageDialog("?JN", 42, "x"), int(mrYes));
        QCOMPARE(takeShownDialogs().first().caption, QStringLiteral("???"));
    }

    void queuedAnswer() {
        setNextDialogAnswer(mrNo);
        QCOMPARE(MessageDialog("?JN", "Frage", "Wirklich %s?", {QStringLiteral("löschen")}),
                 int(mrNo));
        QCOMPARE(takeShownDialogs().first().message, QStringLiteral("Wirklich löschen?"));
    }

    void badFormatReachesCaller() {
        // A lone % is a format error, and no default answer hides it; %% gives one percent sign.
        QVERIFY_THROWS_EXCEPTION(text::FormatError, MessageDialog("!", "x", "100 %"));
        QCOMPARE(MessageDialog("!", "x", "100 %%"), int(mrOk));
        QCOMPARE(takeShownDialogs().last().message, QStringLiteral("100 %"));
    }
};

QTEST_GUILESS_MAIN(TestMessageDialog)
#include "test_messagedialog.moc"
