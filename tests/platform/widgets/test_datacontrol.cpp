// The data-entry keyboard control on a small form over a table model: key sequences and the
// focus, record state, records and dialogs they lead to.
#include "platform/widgets/dataentryui.h"
#include "platform/widgets/tdbcomboboxeh.h"
#include "platform/widgets/tdbediteh.h"
#include "platform/widgets/tpdatacontrol.h"

#include <QApplication>
#include <QKeySequence>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

using namespace ds::widgets;

namespace {

// Answers and records what the control would ask or show; the Escape key state is the real one.
class RecordingUi : public DataEntryUi {
public:
    // Every ask, message, error and beep is appended here in order, and so is each "return" the
    // form's edits emit; keys() joins the entries with ';' and compares them with the row's log
    // column, so an empty column means nothing was asked, shown or beeped.
    QStringList log;
    // The value AskYesNo hands back. The "answer-no" setup clears it, so leaving a changed record
    // with Escape discards the typing instead of posting it.
    bool answerYes = true;
    // Caption and text of each question, joined by '|'. keys() checks every entry against the one
    // expected German question, so the log itself only needs to say "ask".
    QStringList questions;

    // Logs only "ask" so that a log column stays short. The question text goes to questions, and
    // the configured answer is returned without any dialog.
    bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
        log << QStringLiteral("ask");
        questions << caption + u'|' + text;
        return answerYes;
    }
    // Logged with a "msg:" prefix. When a typed key is not found, the log column reads
    // "msg:Insert".
    void ShowMessage(QWidget*, const QString& text) override {
        log << QStringLiteral("msg:") + text;
    }
    // A DataSetError thrown from a BeforePost or BeforeDelete hook reaches the log through here.
    // For example, "Ort fehlt" is logged as "error:Ort fehlt".
    void ShowError(QWidget*, const QString& text) override {
        log << QStringLiteral("error:") + text;
    }
    void Beep() override { log << QStringLiteral("beep"); }
    std::optional<bool> escapeHeld; // unset: the real key state
    // The "escape-held" setup sets this to true. Clicking into the key field then behaves as
    // though Escape were held down, which makes the control ask about the changed record.
    bool EscapeHeld() override { return escapeHeld ? *escapeHeld : DataEntryUi::EscapeHeld(); }
};

// Name (key field), Ort, PLZ, Notiz (last field) over the table; Memo wants returns and has no
// data source.
struct Form {
    // The data the dataset reads, four columns by three rows. text() and rows() read the model
    // directly, so the checks see what was posted and not what an edit displays.
    QStandardItemModel model;
    TDataSet dataSet;
    TDataSource source;
    TpDataControl control;
    RecordingUi ui;
    QWidget window;
    // Keyed by object name, so that run() can turn "@Ort" into a click on that edit. Memo is
    // included even though it has no field.
    QMap<QString, TDBEditEh*> edits;

    // The order matters: the model is filled, the dataset opened over it, the source and the
    // control's UI set up, and only then are the edits bound. The edits therefore show the first
    // record ("Alpha") as soon as the window appears.
    Form() {
        model.setHorizontalHeaderLabels({"Name", "Ort", "PLZ", "Notiz"});
        const QStringList rows[] = {{"Alpha", "Aachen", "52062", "a"},
                                    {"Beta", "Bonn", "53111", "b"},
                                    {"Gamma", "Celle", "29221", "c"}};
        // Each string list becomes one model row with one item per column, in the same order as
        // the header labels.
        for (const QStringList& r : rows) {
            QList<QStandardItem*> items;
            for (const QString& v : r)
                items << new QStandardItem(v);
            model.appendRow(items);
        }
        dataSet.setModel(&model);
        // Once opened, the dataset is in browse state on the first row. This is why rows that
        // change nothing expect "browse" and "Alpha".
        dataSet.Open();
        source.setDataSet(&dataSet);
        // The UI is set before any key is sent, so every question, message and beep goes to the
        // recording UI and not to a real dialog.
        control.setUi(&ui);

        // The edits are created in the order Name, Ort, PLZ, Notiz, Memo. Focus moves such as
        // Shift+Tab from Ort reaching Name follow this order.
        auto* layout = new QVBoxLayout(&window);
        // Name is the key field (dfPrimary), and Notiz is the last field (dfLast), whose leaving
        // posts an inserted record. Ort and PLZ have no special role.
        const std::pair<const char*, TpDataFlags> fields[] = {
            {"Name", dfPrimary}, {"Ort", dfNone}, {"PLZ", dfNone}, {"Notiz", dfLast}};
        for (const auto& [field, flag] : fields) {
            auto* e = new TDBEditEh(&window);
            e->setObjectName(QString::fromLatin1(field));
            e->setDataSource(&source);
            e->setDataField(QString::fromLatin1(field));
            e->setDatacontrol(&control);
            e->setDataFlag(flag);
            layout->addWidget(e);
            edits.insert(e->objectName(), e);
        }
        // Memo is bound only to the control and has no data source or field. It shows an empty
        // text, and record shortcuts typed in it do nothing.
        auto* memo = new TDBEditEh(&window);
        memo->setObjectName(QStringLiteral("Memo"));
        memo->setDatacontrol(&control);
        // With returns wanted, a plain Enter stays in Memo and reaches its own returnPressed.
        // Ctrl+Down still moves on.
        memo->setWantReturns(true);
        layout->addWidget(memo);
        edits.insert(memo->objectName(), memo);
        // Each returnPressed logs "return". A row's log therefore tells whether the edit itself
        // still received Enter after the control had looked at the key.
        for (TDBEditEh* e : std::as_const(edits))
            QObject::connect(e, &QLineEdit::returnPressed, &window,
                             [this] { ui.log << QStringLiteral("return"); });
    }

    QString text(int row, int column) const {
        return model.data(model.index(row, column)).toString();
    }
    // Formats each model row as "Name/Ort" and joins the rows with ','. The untouched table gives
    // kRows, and an inserted row without a name starts with "/", as in "/Ulm".
    QString rows() const {
        QStringList result;
        for (int r = 0; r < model.rowCount(); ++r)
            result << text(r, 0) + u'/' + text(r, 1);
        return result.join(u',');
    }
    // The dataset's record number is used as a model row index. A negative number, or one past the
    // last row, gives an empty string, which is what the closed-dataset row expects.
    QString current() const {
        const int r = dataSet.RecNo();
        return r < 0 || r >= model.rowCount() ? QString() : text(r, 0);
    }
    // Maps the four dataset states to the lowercase words used in the state column. Any other
    // value gives an empty string.
    QString state() const {
        switch (dataSet.State()) {
        case DataSetState::Inactive:
            return QStringLiteral("inactive");
        case DataSetState::Browse:
            return QStringLiteral("browse");
        case DataSetState::Edit:
            return QStringLiteral("edit");
        case DataSetState::Insert:
            return QStringLiteral("insert");
        }
        return {};
    }
};

// Parses the token as a key sequence and clicks its first combination on whichever widget has the
// focus. For example, "Ctrl+PgDown" becomes Key_PageDown with ControlModifier. Because the target
// is looked up on every call, keys follow the focus moves the control makes.
void key(const QString& token) {
    const QKeyCombination k = QKeySequence::fromString(token)[0];
    QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
}

// "@Edit" clicks into an edit, "=text" replaces the text, "+text" appends to it, anything else
// is a key such as "Return" or "Ctrl+PgDown".
void run(Form& form, const QString& steps) {
    // Steps are split on spaces, so a step can't contain one. A lone "=" is the way to clear a
    // field.
    for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u'@')) {
            TDBEditEh* e = form.edits.value(step.mid(1));
            // A missing edit name fails the row here. The check returns from run(), but the
            // failure is already recorded.
            QVERIFY2(e, qPrintable(step));
            QTest::mouseClick(e, Qt::LeftButton);
            // Confirms the click really gave the edit the focus. Every key that follows goes to
            // the focused widget.
            QCOMPARE(QApplication::focusWidget(), e);
        } else if (step.startsWith(u'=')) {
            // Ctrl+A selects all the text, so that typing replaces it. It goes through key() like
            // any other key, so the control also sees it.
            key(QStringLiteral("Ctrl+A"));
            // A bare "=" only erases the text. The "refuse" row uses this to empty Ort before
            // saving.
            if (step.size() == 1)
                key(QStringLiteral("Backspace"));
            else
                QTest::keyClicks(QApplication::focusWidget(), step.mid(1));
        } else if (step.startsWith(u'+')) {
            // End moves the cursor past the text. For example, "+x" turns "Aachen" into "Aachenx",
            // and "+Ulm" in an empty new record gives "Ulm".
            key(QStringLiteral("End"));
            QTest::keyClicks(QApplication::focusWidget(), step.mid(1));
        } else {
            key(step);
        }
    }
}

// The table exactly as the constructor filled it, in the format rows() produces. Rows expect it
// when nothing has been posted or deleted.
const QString kRows = QStringLiteral("Alpha/Aachen,Beta/Bonn,Gamma/Celle");

} // namespace

class TestDataControl : public QObject {
    Q_OBJECT
private slots:
    void keys_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("shown"); // text of the focused edit
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("log");

        // The table after the first row's Ort has been posted as "Berlin".
        const QString saved = QStringLiteral("Alpha/Berlin,Beta/Bonn,Gamma/Celle");
        // Adds one data row with its values in the column order declared above, so the row() calls
        // below read like a table.
        auto row = [](const char* name, const char* setup, const char* steps, const char* focus,
                      const char* shown, const char* state, const char* current,
                      const QString& rows, const char* log) {
            QTest::newRow(name) << setup << steps << focus << shown << state << current << rows
                                << log;
        };
        // clang-format off
        // Field moves
        row("enter moves on, no return", "", "@Name Return", "Ort", "Aachen", "browse", "Alpha", kRows, "");
        // Ctrl+Down moves one field on, from Ort to PLZ, and the record stays in browse state.
        row("ctrl down moves on", "", "@Ort Ctrl+Down", "PLZ", "52062", "browse", "Alpha", kRows, "");
        row("ctrl up moves back", "", "@Ort Ctrl+Up", "Name", "Alpha", "browse", "Alpha", kRows, "");
        // Enter with Shift is not a field move. The edit keeps the focus and emits returnPressed,
        // hence the log "return".
        row("shift enter stays", "", "@Name Shift+Return", "Name", "Alpha", "browse", "Alpha", kRows, "return");
        row("ctrl shift down stays", "", "@Name Ctrl+Shift+Down", "Name", "Alpha", "browse", "Alpha", kRows, "");
        row("wantreturns keeps enter", "", "@Memo Return", "Memo", "", "browse", "Alpha", kRows, "return");
        // Ctrl+Down from Memo, the last edit, wraps around to Name.
        row("wantreturns ctrl down moves", "", "@Memo Ctrl+Down", "Name", "Alpha", "browse", "Alpha", kRows, "");
        // With CR off, Enter reaches the edit ("return"), and Ctrl+Down does not move either.
        row("cr off", "cr-off", "@Name Return Ctrl+Down", "Name", "Alpha", "browse", "Alpha", kRows, "return");

        // Record shortcuts; the edit goes on handling the key afterwards (Ctrl+Enter: "return")
        row("ctrl enter saves typing", "", "@Ort =Berlin Ctrl+Return", "Ort", "Berlin", "browse", "Alpha", saved, "return");
        // Two steps forward and one back end on the second record.
        row("next and prior", "", "@Ort Ctrl+PgDown Ctrl+PgDown Ctrl+PgUp", "Ort", "Bonn", "browse", "Beta", kRows, "");
        row("last", "", "@Ort Ctrl+End", "Ort", "Celle", "browse", "Gamma", kRows, "");
        row("last and first", "", "@Ort Ctrl+End Ctrl+Home", "Ort", "Aachen", "browse", "Alpha", kRows, "");
        // Moving to another record posts the pending typing first, so the first row is saved with
        // Berlin.
        row("moving saves typing", "", "@Ort =Berlin Ctrl+PgDown", "Ort", "Bonn", "browse", "Beta", saved, "");
        // The new record is not yet in the model: rows() still gives kRows, and Ort shows an empty
        // text.
        row("ctrl ins inserts", "", "@Ort Ctrl+PgDown Ctrl+Ins", "Ort", "", "insert", "Beta", kRows, "");
        // Deleting the first record makes the next one current.
        row("ctrl del deletes", "", "@Ort Ctrl+Del", "Ort", "Bonn", "browse", "Beta", "Beta/Bonn,Gamma/Celle", "");
        // The BeforeDelete hook refuses the record named "Alpha". The error is shown, and the
        // record and its row stay.
        row("ctrl del refused", "refuse", "@Ort Ctrl+Del", "Ort", "Aachen", "browse", "Alpha", kRows, "error:Alpha bleibt");
        // Ctrl+Del on an inserted record cancels the insert: nothing is added and the previous
        // record is current again.
        row("ctrl del while inserting cancels", "", "@Ort Ctrl+PgDown Ctrl+Ins +Ulm Ctrl+Del", "Ort", "Bonn", "browse", "Beta", kRows, "");
        // Prior is given Next's shortcut. From the last record, Ctrl+PgDown goes back one, so
        // Prior is matched before Next.
        row("same shortcut: first wins", "prior=next", "@Ort Ctrl+End Ctrl+PgDown", "Ort", "Bonn", "browse", "Beta", kRows, "");
        // On a closed dataset, Return still moves the focus and Escape still jumps to the key
        // field. There are no records to show and nothing is asked or beeped.
        row("dataset closed", "closed", "@Ort Ctrl+PgDown Return Esc", "Name", "", "inactive", "", kRows, "");
        // Record shortcuts in an edit without a data source change nothing.
        row("no data source", "", "@Memo Ctrl+End Ctrl+Del", "Memo", "", "browse", "Alpha", kRows, "");

        // Escape
        row("escape undoes typing first", "", "@Ort +x Esc", "Ort", "Aachen", "edit", "Alpha", kRows, "");
        // The second Escape jumps to the key field. The record is no longer changed, so it is
        // cancelled without a question.
        row("second escape jumps, unchanged record cancelled", "", "@Ort +x Esc Esc", "Name", "Alpha", "browse", "Alpha", kRows, "");
        // In the key field, Escape has nowhere to jump and only beeps.
        row("escape in first field beeps", "", "@Name Esc", "Name", "Alpha", "browse", "Alpha", kRows, "beep");
        row("escape off", "esc-off", "@Ort Esc", "Ort", "Aachen", "browse", "Alpha", kRows, "");
        // Return commits the typing into the field. Escape then finds a changed record, asks, and
        // on "yes" posts it.
        row("escape to changed record, yes saves", "", "@Ort =Berlin Return Esc", "Name", "Alpha", "browse", "Alpha", saved, "ask");
        row("escape to changed record, no discards", "answer-no", "@Ort =Berlin Return Esc", "Name", "Alpha", "browse", "Alpha", kRows, "ask");
        // A mouse click into the key field asks nothing and leaves the record in edit state.
        row("click into key field asks nothing", "", "@Ort =Berlin Return @Name", "Name", "Alpha", "edit", "Alpha", kRows, "");
        row("entering key field with escape held asks", "escape-held", "@Ort =Berlin Return @Name", "Name", "Alpha", "browse", "Alpha", saved, "ask");
        // Return has moved the focus to PLZ, so two Shift+Tabs reach Name. Tabbing back does not
        // ask either.
        row("tab back into key field asks nothing", "", "@Ort =Berlin Return Shift+Tab Shift+Tab", "Name", "Alpha", "edit", "Alpha", kRows, "");

        // Leaving the key field
        row("key found: moves there with a beep", "", "@Name =Gamma Tab", "Ort", "Celle", "browse", "Gamma", kRows, "beep");
        // An unknown key shows the "Insert" message. The current record stays, and the focus goes
        // on to Ort.
        row("key not found: Insert, record kept", "", "@Name =Delta Tab", "Ort", "Aachen", "browse", "Alpha", kRows, "msg:Insert");
        // The same holds during an insert: the new record is given up, and the record current
        // before it is shown again.
        row("key not found while inserting", "", "@Name Ctrl+PgDown Ctrl+Ins =Delta Return", "Ort", "Bonn", "browse", "Beta", kRows, "msg:Insert");
        // Only an exact match counts: "gamma" does not find "Gamma".
        row("key compared exactly", "", "@Name =gamma Tab", "Ort", "Aachen", "browse", "Alpha", kRows, "msg:Insert");
        row("key unchanged: nothing", "", "@Name Return", "Ort", "Aachen", "browse", "Alpha", kRows, "");

        // Leaving the last field
        row("last field saves a new record", "", "@Ort Ctrl+Ins =Ulm Return =89073 Return =n Return", "Memo", "", "browse", "", "/Ulm,Alpha/Aachen,Beta/Bonn,Gamma/Celle", "");
        // Leaving the last field in browse state posts nothing and only moves the focus.
        row("last field in browse: nothing", "", "@Notiz Return", "Memo", "", "browse", "Alpha", kRows, "");
        // Three Returns from the emptied Ort reach Notiz and then try to leave it. BeforePost
        // refuses the empty Ort, the error is shown, the focus stays in Notiz, and the record
        // stays in edit state.
        row("refused save keeps the focus", "refuse", "@Ort = Return Return Return", "Notiz", "a", "edit", "Alpha", kRows, "error:Ort fehlt");
        // clang-format on
    }

    void keys() {
        QFETCH(QString, setup);
        QFETCH(QString, steps);
        QFETCH(QString, focus);
        QFETCH(QString, shown);
        QFETCH(QString, state);
        QFETCH(QString, current);
        QFETCH(QString, rows);
        QFETCH(QString, log);

        // Each data row gets a new form, so no focus, record or log carries over from one row to
        // the next.
        Form form;
        // Each setup name applies a single change, before the window is shown and before any key
        // is sent.
        if (setup == QLatin1String("closed"))
            form.dataSet.Close();
        else if (setup == QLatin1String("cr-off"))
            form.control.setCR(false);
        else if (setup == QLatin1String("esc-off"))
            form.control.setEscape(false);
        else if (setup == QLatin1String("escape-held"))
            form.ui.escapeHeld = true;
        else if (setup == QLatin1String("answer-no"))
            form.ui.answerYes = false;
        else if (setup == QLatin1String("prior=next"))
            form.control.DataOptions()->setPrior(TpDataOptions::DefaultNext);
        else if (setup == QLatin1String("refuse")) {
            // The "refuse" hooks throw DataSetError. The control reports the message through
            // ShowError, which is how it reaches the log.
            form.dataSet.setBeforePost([](TDataSet& d) {
                if (d.FieldByName("Ort")->AsString().isEmpty())
                    throw DataSetError(QStringLiteral("Ort fehlt"));
            });
            form.dataSet.setBeforeDelete([](TDataSet& d) {
                if (d.FieldByName("Name")->AsString() == QLatin1String("Alpha"))
                    throw DataSetError(QStringLiteral("Alpha bleibt"));
            });
        }
        // The window must be shown and active before mouse clicks and focusWidget() work, which is
        // what run() depends on.
        form.window.show();
        QApplication::setActiveWindow(&form.window);
        QVERIFY(QTest::qWaitForWindowActive(&form.window));

        run(form, steps);

        // Every focused widget here is an edit derived from QLineEdit. A null result means the
        // focus left the form.
        auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), focus);
        QCOMPARE(focused->text(), shown);
        QCOMPARE(form.state(), state);
        QCOMPARE(form.current(), current);
        QCOMPARE(form.rows(), rows);
        // Entries are joined with ';', so two events would read like "ask;beep".
        QCOMPARE(form.ui.log.join(u';'), log);
        for (const QString& q : std::as_const(form.ui.questions))
            QCOMPARE(q, QStringLiteral("Dateneingabe|Daten wurden geändert !\nSpeichern ?"));
    }

    void defaults() {
        TpDataControl control;
        // CR and Escape are read as Qt properties, so this also checks that they are exposed under
        // these names, not just what they default to.
        QCOMPARE(control.property("CR").toBool(), true);
        QCOMPARE(control.property("Escape").toBool(), true);
        const TpDataOptions* o = control.DataOptions();
        // The seven default shortcuts, in the order Prior, Next, First, Last, Insert, Delete,
        // Post, as the list below reads them.
        const QList<quint16> expected{0x4021, 0x4022, 0x4024, 0x4023, 0x402D, 0x402E, 0x400D};
        const QList<quint16> actual{o->Prior(),  o->Next(),   o->First(), o->Last(),
                                    o->Insert(), o->Delete(), o->Post()};
        QCOMPARE(actual, expected);
        // Ties one encoded value to a real key: Ctrl+PageUp encodes to the default Prior shortcut.
        QCOMPARE(ShortCut(VirtualKey(Qt::Key_PageUp), Qt::ControlModifier), o->Prior());
        // Ctrl with Enter from the keypad encodes to the default Post shortcut.
        QCOMPARE(ShortCut(VirtualKey(Qt::Key_Enter), Qt::ControlModifier | Qt::KeypadModifier),
                 o->Post());
        // Without a display the default answers Yes instead of waiting.
        QVERIFY(control.Ui().AskYesNo(nullptr, "Dateneingabe", "Speichern ?"));
        TDBEditEh edit;
        // A new edit has no data flag and no control, which is the state withoutControl() sets up
        // by hand.
        QCOMPARE(edit.property("DataFlag").value<TpDataFlags>(), dfNone);
        QVERIFY(!edit.Datacontrol());
    }

    // The combo boxes follow their fields as the edits do: they show the current record, an
    // editable one writes its typing when the focus leaves it (not when another window only
    // takes the focus), a chosen item goes in at once (its key, for a box with keys), and Post
    // writes pending typing first.
    void comboBoxesFollowTheirFields() {
        Form form;
        // Built with true, this box takes typing through its line edit. The box built with false
        // below has only key items to choose from.
        auto* ort = new TDBComboBoxEh(true, &form.window);
        ort->addItems({"Aachen", "Bonn", "Köln"});
        ort->setDataSource(&form.source);
        ort->setDataField("Ort");
        auto* plz = new TDBComboBoxEh(false, &form.window);
        // The first text is what the box shows, and the second is the key written into PLZ.
        plz->addKeyItem("Bonn Mitte", "53111");
        plz->addKeyItem("Köln Dom", "50667");
        plz->setDataSource(&form.source);
        plz->setDataField("PLZ");
        form.window.layout()->addWidget(ort);
        form.window.layout()->addWidget(plz);
        form.window.show();
        QApplication::setActiveWindow(&form.window);
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        QCOMPARE(ort->currentText(), QStringLiteral("Aachen"));
        QCOMPARE(plz->currentIndex(), -1); // 52062 is no item's key
        // Moving the record updates both boxes without any focus change. The second row's PLZ
        // 53111 matches the "Bonn Mitte" key.
        form.dataSet.Next();
        QCOMPARE(ort->currentText(), QStringLiteral("Bonn"));
        QCOMPARE(plz->currentText(), QStringLiteral("Bonn Mitte"));

        TField* ortField = form.dataSet.FindField("Ort");
        ort->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), ort);
        // Selecting everything first makes the typing replace "Bonn".
        ort->lineEdit()->selectAll();
        QTest::keyClicks(ort, QStringLiteral("Berlin"));
        // Typing puts the record into edit state, but the field keeps its old value until the
        // focus leaves the box.
        QCOMPARE(form.state(), QStringLiteral("edit"));
        QCOMPARE(ortField->AsString(), QStringLiteral("Bonn"));
        // A focus-out caused only by another window taking the focus must not write the typing.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(ort, &away);
        QCOMPARE(ortField->AsString(), QStringLiteral("Bonn"));
        // A real focus move, with Tab as its reason, writes the typing into the field.
        form.edits.value("Notiz")->setFocus(Qt::TabFocusReason);
        QCOMPARE(ortField->AsString(), QStringLiteral("Berlin"));

        // Choosing the second item writes its key at once, with no focus change needed.
        emit plz->activated(1);
        QCOMPARE(form.dataSet.FindField("PLZ")->AsString(), QStringLiteral("50667"));
        // Cancel undoes both pending changes, and both boxes show the record's stored values
        // again.
        form.dataSet.Cancel();
        QCOMPARE(ort->currentText(), QStringLiteral("Bonn"));
        QCOMPARE(plz->currentText(), QStringLiteral("Bonn Mitte"));

        ort->setFocus(Qt::MouseFocusReason);
        ort->lineEdit()->selectAll();
        QTest::keyClicks(ort, QStringLiteral("Bremen"));
        // Post is called while the focus is still in the box. The typed "Bremen" must reach the
        // record first, as the row check shows.
        form.dataSet.Post();
        QCOMPARE(form.rows(), QStringLiteral("Alpha/Aachen,Beta/Bremen,Gamma/Celle"));
    }

    // An edit without a Datacontrol is a plain data-aware edit: Enter is its own.
    void withoutControl() {
        Form form;
        // Removing the control from every edit, Memo included, leaves plain data-aware edits.
        for (TDBEditEh* e : std::as_const(form.edits))
            e->setDatacontrol(nullptr);
        form.window.show();
        QApplication::setActiveWindow(&form.window);
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        // Return stays in Name and fires returnPressed. Ctrl+PgDown moves no record, and Escape
        // neither jumps nor beeps, so the log holds the single "return".
        run(form, QStringLiteral("@Name Return Ctrl+PgDown Esc"));
        QCOMPARE(QApplication::focusWidget(), form.edits.value("Name"));
        QCOMPARE(form.current(), QStringLiteral("Alpha"));
        QCOMPARE(form.ui.log, QStringList{"return"});
    }
};

QTEST_MAIN(TestDataControl)
#include "test_datacontrol.moc"
