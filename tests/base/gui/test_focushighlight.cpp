/*
 * Checks that FocusHighlight, built from a fresh TBasisDef, paints a TpEdit's Base colour while it
 * has the focus and restores the earlier colour when the focus leaves, leaving plain line edits
 * and buttons alone. Form gives each slot a shown, active window, and baseOf reads the colour that
 * is compared. init clears the dialogs recorded so far, so each slot sees only the reports it
 * caused, such as the one for an unreadable colour text.
 */
#include "base/basisdef.h"
#include "base/gui/focushighlight.h"
#include "base/messagedialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace ds;

namespace {

QColor baseOf(QWidget* w) {
    return w->palette().color(QPalette::Base);
}

// A window with a highlighted kind of edit, a plain edit and a button.
struct Form {
    // Declared before the child widgets, so it already exists when their initialisers pass it as
    // parent; as parent it deletes them when the Form goes.
    QWidget window;
    TpEdit* tp = new TpEdit(&window);
    QLineEdit* plain = new QLineEdit(&window);
    QPushButton* button = new QPushButton(QStringLiteral("x"), &window);
    Form() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(tp);
        layout->addWidget(plain);
        layout->addWidget(button);
        window.show();
        window.activateWindow();
        // setFocus only takes effect in the active window, so the slots wait for activation before
        // they move the focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

class TestFocusHighlight : public QObject {
    Q_OBJECT
    std::unique_ptr<TBasisDef> m_settings;
    std::unique_ptr<FocusHighlight> m_highlight;

private slots:
    void init() {
        m_settings = std::make_unique<TBasisDef>("/x/p");
        m_highlight = std::make_unique<FocusHighlight>(*m_settings);
        takeShownDialogs();
    }
    // The highlight goes first, the reverse of init, so it never outlives the settings it was
    // built from.
    void cleanup() {
        m_highlight.reset();
        m_settings.reset();
    }

    void highlightFollowsTheFocus() {
        Form f;
        const QColor original = baseOf(f.plain);
        f.tp->setFocus();
        // QTRY_COMPARE polls, since the colour changes only once the focus event has been
        // delivered; the default StdHighColor gives pure green.
        QTRY_COMPARE(baseOf(f.tp), QColor(0, 255, 0));
        f.plain->setFocus();
        QTRY_COMPARE(baseOf(f.tp), original);
        QCOMPARE(baseOf(f.plain), baseOf(f.button));
        QVERIFY(baseOf(f.plain) != QColor(0, 255, 0));
    }

    void switchingOffRestoresAtOnce() {
        Form f;
        const QColor original = baseOf(f.plain);
        f.tp->setFocus();
        QTRY_COMPARE(baseOf(f.tp), QColor(0, 255, 0));
        // Switching off must restore the colour at once, hence QCOMPARE without waiting; the focus
        // moves that follow must not paint again.
        m_highlight->SetHighlight(false);
        QCOMPARE(baseOf(f.tp), original);
        f.plain->setFocus();
        f.tp->setFocus();
        QTest::qWait(20);
        QCOMPARE(baseOf(f.tp), original);
    }

    void closedFormIsNotTouched() {
        auto f = std::make_unique<Form>();
        f->tp->setFocus();
        QTRY_COMPARE(baseOf(f->tp), QColor(0, 255, 0));
        // The first form is destroyed while its edit is still highlighted; moving the focus in
        // another form afterwards must raise no dialog.
        f.reset();
        Form other;
        other.plain->setFocus();
        QTest::qWait(20);
        QVERIFY(takeShownDialogs().isEmpty());
    }

    void badColourIsReported_data() {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("valid");
        QTest::newRow("name") << "clRed" << true;
        QTest::newRow("number") << "255" << true;
        QTest::newRow("hex") << "$00FF00" << true;
        QTest::newRow("junk") << "grünlich" << false;
    }
    void badColourIsReported() {
        QFETCH(QString, colour);
        QFETCH(bool, valid);
        m_settings->SetValue("StdHighColor", colour);
        Form f;
        f.tp->setFocus();
        QTest::qWait(20);
        const auto shown = takeShownDialogs();
        // A dialog is recorded exactly when the colour text is invalid, and it carries this
        // caption.
        QCOMPARE(shown.isEmpty(), valid);
        if (!valid)
            QCOMPARE(shown.first().caption, QStringLiteral("FOCUSControl"));
    }
};

QTEST_MAIN(TestFocusHighlight)
#include "test_focushighlight.moc"
