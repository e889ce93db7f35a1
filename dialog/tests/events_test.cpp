/*
 * Drives the shown dialog with the keyboard and mouse and checks how its fields, options, focus
 * order and signals respond. Most tests use the ShownDialog fixture, which records message boxes
 * and waits until the window is active, and reach controls through ui(). retype followed by Tab or
 * a click stands for entering and leaving a field, so the field's normalising rule runs when the
 * focus moves on. Two tests build a FormLabel or the msg presenter on their own, without the
 * fixture. Decimal input is built from the system locale, so the same case holds under a comma or
 * a point separator.
 */
#include "dialogfixture.h"

#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabBar>

namespace {

// '%' stands for the system locale's decimal separator, so the typed text suits whichever locale
// the machine running the test uses. For example, "-2%5" becomes "-2,5" under a Russian locale and
// "-2.5" under an English one.
QString withDecimal(const char* text)
{
    return QString::fromLatin1(text).replace(QLatin1Char('%'), QLocale::system().decimalPoint());
}

} // namespace

// Each field's rule runs when Tab moves the focus on; one input tells the four
// rules apart, so a field wired to the wrong rule shows.
TEST_F(ShownDialog, LeavingAFieldWithTabAppliesItsRuleUnderTheSystemLocale)
{
    Tavrin& d = *dialog;
    const QString typed = withDecimal("-2%5");
    // Each case is a page index, a field and its expected text after Tab. Because -2.5 gives a
    // different result under each rule, a miswired field shows. Shtuk's count rule turns the
    // negative into 0, the row and column counts give 1, the number fields keep the text as typed,
    // and the magnitude fields Radius and UgolDugiT give 2.5.
    const std::tuple<int, FormTextBox*, QString> cases[] = {
        {0, ui(d).Shtuk, "0"},
        {0, ui(d).UgolDugi, typed},
        {1, ui(d).NambeRey, "1"},
        {1, ui(d).NambeCol, "1"},
        {1, ui(d).MegduStrok, typed},
        {1, ui(d).MegduCol, typed},
        {1, ui(d).SdvigStrok, typed},
        {1, ui(d).SdvigCol, typed},
        {2, ui(d).Radius, withDecimal("2%5")},
        {2, ui(d).UgolDugiT, withDecimal("2%5")},
    };
    for (const auto& [page, box, shown] : cases) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Shows the field's page first, so the focus, the typing and the Tab all reach a visible
        // field.
        ui(d).MultiPage1->setCurrentIndex(page);
        retype(box, typed);
        // Confirms that the typed text arrived unchanged. A later mismatch then comes from the
        // rule run on exit, not from typing.
        ASSERT_EQ(box->text(), typed);
        QTest::keyClick(box, Qt::Key_Tab);
        // Checks that Tab really moved the focus away, so the text check below is testing the exit
        // rule.
        EXPECT_FALSE(box->hasFocus());
        EXPECT_EQ(box->text(), shown);
    }
}

// Cyrillic letters reach the field through the one-by-one path in type. On exit, the count rule
// with replacement 1 turns text that is not a number into "1".
TEST_F(ShownDialog, CyrillicTypedIntoACountFieldBecomesTheReplacement)
{
    ui(*dialog).MultiPage1->setCurrentIndex(1);
    retype(ui(*dialog).NambeRey, QStringLiteral("три"));
    ASSERT_EQ(ui(*dialog).NambeRey->text(), QStringLiteral("три"));
    QTest::keyClick(ui(*dialog).NambeRey, Qt::Key_Tab);
    EXPECT_EQ(ui(*dialog).NambeRey->text(), "1");
}

TEST_F(ShownDialog, ClickingAnotherControlIsAnExitButAnotherWindowIsNot)
{
    Tavrin& d = *dialog;
    // Shtuk is on page 0, which is current when the fixture shows the dialog. Clicking the Anime
    // check box takes the focus, which counts as leaving the field, so -3 becomes 0.
    retype(ui(d).Shtuk, "-3");
    QTest::mouseClick(ui(d).Anime, Qt::LeftButton);
    EXPECT_EQ(ui(d).Shtuk->text(), "0") << "a click that takes the focus leaves the field";

    retype(ui(d).Shtuk, "40000");
    // A separate top-level widget. Activating it deactivates the dialog but does not change which
    // widget the dialog will focus, so the over-range 40000 stays until the field is really left.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(ui(d).Shtuk->text(), "40000") << "another window took the focus: no exit";

    // Back in the dialog, leaving the field still normalises it.
    d.activateWindow();
    // On reactivation, Qt gives the focus back to the dialog's last focused widget. That is why
    // Shtuk has it again here without a click.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    ASSERT_TRUE(ui(d).Shtuk->hasFocus());
    QTest::keyClick(ui(d).Shtuk, Qt::Key_Tab);
    // 40000 is above 32767, so the count rule replaces it with 0.
    EXPECT_EQ(ui(d).Shtuk->text(), "0");
}

TEST_F(ShownDialog, ARadiusWrittenBackLongerThanFiveCharactersIsNotCut)
{
    Tavrin& d = *dialog;
    ui(d).MultiPage1->setCurrentIndex(2);
    // "-1e9" is four characters and fits the five-character limit while typing. The magnitude rule
    // then writes back the absolute value in full, ten digits.
    retype(ui(d).Radius, "-1e9");
    QTest::keyClick(ui(d).Radius, Qt::Key_Tab);
    EXPECT_EQ(ui(d).Radius->text(), "1000000000");

    // The user may shorten it, not lengthen it; at five characters the limit is back.
    ui(d).Radius->setFocus(Qt::MouseFocusReason);
    // Moves the cursor to the end without selecting anything, so the '7' would be appended rather
    // than replace the text. The limit refuses it because the text is already longer.
    ui(d).Radius->end(false);
    QTest::keyClick(ui(d).Radius, '7');
    EXPECT_EQ(ui(d).Radius->text(), "1000000000");
    // Five backspaces take the text from ten characters to five, "10000". At that length a typed
    // '7' is refused by the restored limit.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(ui(d).Radius, Qt::Key_Backspace);
    EXPECT_EQ(ui(d).Radius->text(), "10000");
    QTest::keyClick(ui(d).Radius, '7');
    EXPECT_EQ(ui(d).Radius->text(), "10000");
    EXPECT_EQ(ui(d).Radius->maxLength(), 5);
}

TEST_F(ShownDialog, CirclePageOptionsSwitchTheAngleField)
{
    Tavrin& d = *dialog;
    // Choosing the option that is already chosen runs nothing.
    ui(d).UgolDugi->setText("90");
    // PoKrugu starts checked, so clicking it toggles nothing: UgolDugi keeps the 90 set above and
    // stays enabled.
    QTest::mouseClick(ui(d).PoKrugu, Qt::LeftButton);
    EXPECT_EQ(ui(d).UgolDugi->text(), "90");
    EXPECT_TRUE(ui(d).UgolDugi->isEnabled());
    EXPECT_EQ(ui(d).TextUgol->text(), QStringLiteral("По кругу"));

    struct Step {
        QRadioButton* option;
        const char* value;
        bool enabled;
        QString caption;
    };
    // Each step gives the option clicked, then UgolDugi's expected text, enabled state and
    // caption. Shag leaves 90 in place. PoKrugu writes 360 and disables the field. The later
    // PoDuge and Shag clicks enable it again without touching the 360.
    const Step steps[] = {
        {ui(d).Shag, "90", true, QStringLiteral("Угол шага")},
        {ui(d).PoKrugu, "360", false, QStringLiteral("По кругу")},
        {ui(d).PoDuge, "360", true, QStringLiteral("Угол дуги")},
        {ui(d).Shag, "360", true, QStringLiteral("Угол шага")},
        {ui(d).PoDuge, "360", true, QStringLiteral("Угол дуги")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.option->objectName().toStdString());
        QTest::mouseClick(step.option, Qt::LeftButton);
        // A click that missed the option stops the step here, before the field checks can mislead.
        ASSERT_TRUE(step.option->isChecked());
        EXPECT_EQ(ui(d).UgolDugi->text(), step.value);
        EXPECT_EQ(ui(d).UgolDugi->isEnabled(), step.enabled);
        EXPECT_EQ(ui(d).TextUgol->text(), step.caption);
    }
}

TEST_F(ShownDialog, TextPageOptionsRenameTheAngleOnly)
{
    Tavrin& d = *dialog;
    ui(d).MultiPage1->setCurrentIndex(2);
    ui(d).UgolDugiT->setText("15");
    // PoDugeT starts checked, so ShagT is clicked first to force a real toggle. On this page the
    // options change only the caption TextUgolT: the 15 and the enabled state never change.
    const std::pair<QRadioButton*, QString> steps[] = {
        {ui(d).ShagT, QStringLiteral("Угол шага")},
        {ui(d).PoDugeT, QStringLiteral("Угол дуги")},
        {ui(d).ShagT, QStringLiteral("Угол шага")},
    };
    for (const auto& [option, caption] : steps) {
        QTest::mouseClick(option, Qt::LeftButton);
        EXPECT_EQ(ui(d).TextUgolT->text(), caption);
        EXPECT_EQ(ui(d).UgolDugiT->text(), "15");
        EXPECT_TRUE(ui(d).UgolDugiT->isEnabled());
    }
}

TEST_F(ShownDialog, DoubleClickEmptiesTheTextField)
{
    Tavrin& d = *dialog;
    ui(d).MultiPage1->setCurrentIndex(2);
    retype(ui(d).TextBox, QStringLiteral("Привет, мир"));
    ASSERT_EQ(ui(d).TextBox->text(), QStringLiteral("Привет, мир"));
    // A double click empties TextBox entirely, whatever it holds.
    QTest::mouseDClick(ui(d).TextBox, Qt::LeftButton);
    EXPECT_EQ(ui(d).TextBox->text(), QString());
}

// Tab follows each page's order; Cyrkle and Text_po_krugu cycle within the page,
// Rectangl leaves it for the tab row before coming back.
TEST_F(ShownDialog, TabFollowsThePageOrder)
{
    Tavrin& d = *dialog;
    // The expected order below is filtered to enabled widgets, so UgolDugi drops out of page 0's
    // list.
    ui(d).UgolDugi->setEnabled(false); // a disabled control is passed over
    const QList<QWidget*> orders[] = {
        {ui(d).Povorot, ui(d).Shtuk, ui(d).PoKrugu, ui(d).PoDuge, ui(d).UgolDugi, ui(d).Shag, ui(d).StartPoKrugu, ui(d).UndoC,
         ui(d).Anime, ui(d).Selektor1, ui(d).Selektor2},
        {ui(d).NambeRey, ui(d).NambeCol, ui(d).MegduStrok, ui(d).MegduCol, ui(d).SdvigStrok, ui(d).SdvigCol, ui(d).Sozdat,
         ui(d).Undo, ui(d).AnimeR, ui(d).Selektor3},
        {ui(d).UndoCT, ui(d).Radius, ui(d).PoDugeT, ui(d).UgolDugiT, ui(d).ShagT, ui(d).StartPoKruguT, ui(d).TextBox,
         ui(d).SelectCentr},
    };
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        ui(d).MultiPage1->setCurrentIndex(page);
        QList<QWidget*> expected;
        for (QWidget* w : orders[page])
            if (w->isEnabled())
                expected << w;
        // Starts on the page's first control. Each Tab then records where the focus landed, one
        // Tab fewer than there are controls.
        expected.front()->setFocus(Qt::MouseFocusReason);
        QList<QWidget*> visited{QApplication::focusWidget()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        EXPECT_EQ(visited, expected);

        // One more Tab after the last control. On pages 0 and 2 it wraps to the first control. On
        // page 1 it reaches the tab bar first, and a second Tab comes back to the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (page == 1) {
            EXPECT_EQ(QApplication::focusWidget(), ui(d).MultiPage1->tabBar());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget(), expected.front());
        // Backtab from the first control returns to the last one. This is checked only on the
        // pages that cycle within themselves.
        if (page != 1) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            EXPECT_EQ(QApplication::focusWidget(), expected.back());
        }
    }
}

TEST_F(ShownDialog, EscapeAndEnterDoNotCloseTheDialog)
{
    // In a QDialog, Escape would normally reject the dialog and Return would press a default
    // button. The dialog must still be visible after both.
    ui(*dialog).Shtuk->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(ui(*dialog).Shtuk, Qt::Key_Escape);
    QTest::keyClick(ui(*dialog).Shtuk, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
}

TEST(FormLabel, ClickIsPressAndReleaseOnTheLabelAndMovesReportPoints)
{
    // Built alone, without the dialog. A click counts only for a left press and release that are
    // both inside the label.
    FormLabel label("x");
    label.resize(80, 20);
    QSignalSpy clicks(&label, &FormLabel::clicked);
    QSignalSpy moves(&label, &FormLabel::mouseMoved);

    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(clicks.count(), 1) << "released outside: no click";
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1) << "right button: no click";

    // The move is sent with the left button held and Shift down. mouseMoved reports 1 and 1 for
    // these, not Qt's raw flag values, followed by the position in points.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 8), label.mapToGlobal(QPointF(40, 8)),
                     Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&label, &move);
    ASSERT_EQ(moves.count(), 1);
    // pointsToPixels(1) is pixels per point, so dividing a pixel coordinate by it gives points.
    const double perPoint = Tavrin::pointsToPixels(1);
    EXPECT_EQ(moves[0][0].toInt(), 1);
    EXPECT_EQ(moves[0][1].toInt(), 1);
    EXPECT_DOUBLE_EQ(moves[0][2].toDouble(), 40 / perPoint);
    EXPECT_DOUBLE_EQ(moves[0][3].toDouble(), 8 / perPoint);

    // Setting a back colour also turns on autoFillBackground, so the colour is actually painted.
    label.setBackColor(Qt::white);
    EXPECT_EQ(label.backColor(), QColor(Qt::white));
    EXPECT_TRUE(label.autoFillBackground());
}

TEST(MessageBox, APresenterSeesTheMessageAndCanBeRestored)
{
    QStringList seen;
    // setPresenter returns the presenter it replaces. The test puts the old one back and checks
    // that the value returned is its own, non-empty lambda.
    const msg::Presenter before = msg::setPresenter(
        [&seen](QWidget*, const QString& text, const QString& title) { seen << text << title; });
    msg::show(nullptr, "Хост не найден Err1", "Массив");
    const msg::Presenter mine = msg::setPresenter(before);
    EXPECT_EQ(seen, QStringList({"Хост не найден Err1", "Массив"}));
    EXPECT_TRUE(static_cast<bool>(mine));
}

// What the person does reaches the controller as one signal naming the picker or page.
TEST_F(ShownDialog, ButtonsAndIndicatorLabelsSignalWhatWasPressed)
{
    using Picker = Tavrin::Picker;
    using Page = Tavrin::Page;
    // Looks the controls up once for this whole test.
    const TavrinControls c = ui(*dialog);
    const std::pair<QWidget*, Picker> pickers[] = {
        {c.Selektor1, Picker::PerObj}, {c.Selektor2, Picker::Centr},
        {c.Selektor3, Picker::RectObj}, {c.SelectCentr, Picker::CentrText},
    };
    const std::pair<QWidget*, Picker> labels[] = {
        {c.PerObjText, Picker::PerObj}, {c.CentrArrText, Picker::Centr},
        {c.Label5, Picker::RectObj}, {c.Label_Blink, Picker::CentrText},
    };
    const std::tuple<QWidget*, QWidget*, Page> pages[] = {
        {c.StartPoKrugu, c.UndoC, Page::Cyrkle}, {c.Sozdat, c.Undo, Page::Rectangl},
        {c.StartPoKruguT, c.UndoCT, Page::TextPoKrugu},
    };
    QSignalSpy picks(dialog.get(), &Tavrin::pickPressed);
    QSignalSpy moves(dialog.get(), &Tavrin::labelMouseMoved);
    QSignalSpy labelClicks(dialog.get(), &Tavrin::labelClicked);
    QSignalSpy starts(dialog.get(), &Tavrin::startPressed);
    QSignalSpy undos(dialog.get(), &Tavrin::undoPressed);
    // Makes the control's page current and processes events so the page is shown before the click,
    // since a hidden widget receives no mouse input.
    auto onPage = [&](QWidget* w) {
        ui(*dialog).MultiPage1->setCurrentWidget(w->parentWidget());
        QCoreApplication::processEvents();
    };
    for (const auto& [button, picker] : pickers) {
        onPage(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Exactly one pickPressed per click. takeFirst empties the spy, so the next button is
        // counted from zero.
        ASSERT_EQ(picks.size(), 1) << button->objectName().toStdString();
        EXPECT_EQ(picks.takeFirst().at(0).value<Picker>(), picker) << button->objectName().toStdString();
    }
    for (const auto& [label, picker] : labels) {
        onPage(label);
        // The move makes the label emit labelMouseMoved. Only the last move is checked, and the
        // rest are cleared, because the click may emit moves too.
        QTest::mouseMove(label, QPoint(5, 5));
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_FALSE(moves.isEmpty()) << label->objectName().toStdString();
        EXPECT_EQ(moves.takeLast().at(0).value<Picker>(), picker) << label->objectName().toStdString();
        moves.clear();
        ASSERT_EQ(labelClicks.size(), 1) << label->objectName().toStdString();
        EXPECT_EQ(labelClicks.takeFirst().at(0).value<Picker>(), picker) << label->objectName().toStdString();
    }
    for (const auto& [start, undo, page] : pages) {
        onPage(start);
        // The undo button is enabled explicitly, so the click reaches it whatever state the
        // earlier clicks left it in.
        undo->setEnabled(true);
        QTest::mouseClick(start, Qt::LeftButton);
        QTest::mouseClick(undo, Qt::LeftButton);
        ASSERT_EQ(starts.size(), 1) << start->objectName().toStdString();
        EXPECT_EQ(starts.takeFirst().at(0).value<Page>(), page) << start->objectName().toStdString();
        ASSERT_EQ(undos.size(), 1) << undo->objectName().toStdString();
        EXPECT_EQ(undos.takeFirst().at(0).value<Page>(), page) << undo->objectName().toStdString();
    }
    // No start or undo click may also emit pickPressed.
    EXPECT_TRUE(picks.isEmpty());
}
