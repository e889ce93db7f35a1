#include "dialogfixture.h"

#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabBar>

namespace {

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
    const std::tuple<int, FormTextBox*, QString> cases[] = {
        {0, d.Shtuk, "0"},
        {0, d.UgolDugi, typed},
        {1, d.NambeRey, "1"},
        {1, d.NambeCol, "1"},
        {1, d.MegduStrok, typed},
        {1, d.MegduCol, typed},
        {1, d.SdvigStrok, typed},
        {1, d.SdvigCol, typed},
        {2, d.Radius, withDecimal("2%5")},
        {2, d.UgolDugiT, withDecimal("2%5")},
    };
    for (const auto& [page, box, shown] : cases) {
        SCOPED_TRACE(box->objectName().toStdString());
        d.MultiPage1->setCurrentIndex(page);
        retype(box, typed);
        ASSERT_EQ(box->text(), typed);
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus());
        EXPECT_EQ(box->text(), shown);
    }
}

TEST_F(ShownDialog, CyrillicTypedIntoACountFieldBecomesTheReplacement)
{
    dialog->MultiPage1->setCurrentIndex(1);
    retype(dialog->NambeRey, QStringLiteral("три"));
    ASSERT_EQ(dialog->NambeRey->text(), QStringLiteral("три"));
    QTest::keyClick(dialog->NambeRey, Qt::Key_Tab);
    EXPECT_EQ(dialog->NambeRey->text(), "1");
}

TEST_F(ShownDialog, ClickingAnotherControlIsAnExitButAnotherWindowIsNot)
{
    Tavrin& d = *dialog;
    retype(d.Shtuk, "-3");
    QTest::mouseClick(d.Anime, Qt::LeftButton);
    EXPECT_EQ(d.Shtuk->text(), "0") << "a click that takes the focus leaves the field";

    retype(d.Shtuk, "40000");
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(d.Shtuk->text(), "40000") << "another window took the focus: no exit";

    // Back in the dialog, leaving the field still normalises it.
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    ASSERT_TRUE(d.Shtuk->hasFocus());
    QTest::keyClick(d.Shtuk, Qt::Key_Tab);
    EXPECT_EQ(d.Shtuk->text(), "0");
}

TEST_F(ShownDialog, ARadiusWrittenBackLongerThanFiveCharactersIsNotCut)
{
    Tavrin& d = *dialog;
    d.MultiPage1->setCurrentIndex(2);
    retype(d.Radius, "-1e9");
    QTest::keyClick(d.Radius, Qt::Key_Tab);
    EXPECT_EQ(d.Radius->text(), "1000000000");

    // The user may shorten it, not lengthen it; at five characters the limit is back.
    d.Radius->setFocus(Qt::MouseFocusReason);
    d.Radius->end(false);
    QTest::keyClick(d.Radius, '7');
    EXPECT_EQ(d.Radius->text(), "1000000000");
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(d.Radius, Qt::Key_Backspace);
    EXPECT_EQ(d.Radius->text(), "10000");
    QTest::keyClick(d.Radius, '7');
    EXPECT_EQ(d.Radius->text(), "10000");
    EXPECT_EQ(d.Radius->maxLength(), 5);
}

TEST_F(ShownDialog, CirclePageOptionsSwitchTheAngleField)
{
    Tavrin& d = *dialog;
    // Choosing the option that is already chosen runs nothing.
    d.UgolDugi->setText("90");
    QTest::mouseClick(d.PoKrugu, Qt::LeftButton);
    EXPECT_EQ(d.UgolDugi->text(), "90");
    EXPECT_TRUE(d.UgolDugi->isEnabled());
    EXPECT_EQ(d.TextUgol->text(), QStringLiteral("По кругу"));

    struct Step {
        QRadioButton* option;
        const char* value;
        bool enabled;
        QString caption;
    };
    const Step steps[] = {
        {d.Shag, "90", true, QStringLiteral("Угол шага")},
        {d.PoKrugu, "360", false, QStringLiteral("По кругу")},
        {d.PoDuge, "360", true, QStringLiteral("Угол дуги")},
        {d.Shag, "360", true, QStringLiteral("Угол шага")},
        {d.PoDuge, "360", true, QStringLiteral("Угол дуги")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.option->objectName().toStdString());
        QTest::mouseClick(step.option, Qt::LeftButton);
        ASSERT_TRUE(step.option->isChecked());
        EXPECT_EQ(d.UgolDugi->text(), step.value);
        EXPECT_EQ(d.UgolDugi->isEnabled(), step.enabled);
        EXPECT_EQ(d.TextUgol->text(), step.caption);
    }
}

TEST_F(ShownDialog, TextPageOptionsRenameTheAngleOnly)
{
    Tavrin& d = *dialog;
    d.MultiPage1->setCurrentIndex(2);
    d.UgolDugiT->setText("15");
    const std::pair<QRadioButton*, QString> steps[] = {
        {d.ShagT, QStringLiteral("Угол шага")},
        {d.PoDugeT, QStringLiteral("Угол дуги")},
        {d.ShagT, QStringLiteral("Угол шага")},
    };
    for (const auto& [option, caption] : steps) {
        QTest::mouseClick(option, Qt::LeftButton);
        EXPECT_EQ(d.TextUgolT->text(), caption);
        EXPECT_EQ(d.UgolDugiT->text(), "15");
        EXPECT_TRUE(d.UgolDugiT->isEnabled());
    }
}

TEST_F(ShownDialog, DoubleClickEmptiesTheTextField)
{
    Tavrin& d = *dialog;
    d.MultiPage1->setCurrentIndex(2);
    retype(d.TextBox, QStringLiteral("Привет, мир"));
    ASSERT_EQ(d.TextBox->text(), QStringLiteral("Привет, мир"));
    QTest::mouseDClick(d.TextBox, Qt::LeftButton);
    EXPECT_EQ(d.TextBox->text(), QString());
}

// Tab follows each page's order; Cyrkle and Text_po_krugu cycle within the page,
// Rectangl leaves it for the tab row before coming back.
TEST_F(ShownDialog, TabFollowsThePageOrder)
{
    Tavrin& d = *dialog;
    d.UgolDugi->setEnabled(false); // a disabled control is passed over
    const QList<QWidget*> orders[] = {
        {d.Povorot, d.Shtuk, d.PoKrugu, d.PoDuge, d.UgolDugi, d.Shag, d.StartPoKrugu, d.UndoC,
         d.Anime, d.Selektor1, d.Selektor2},
        {d.NambeRey, d.NambeCol, d.MegduStrok, d.MegduCol, d.SdvigStrok, d.SdvigCol, d.Sozdat,
         d.Undo, d.AnimeR, d.Selektor3},
        {d.UndoCT, d.Radius, d.PoDugeT, d.UgolDugiT, d.ShagT, d.StartPoKruguT, d.TextBox,
         d.SelectCentr},
    };
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        d.MultiPage1->setCurrentIndex(page);
        QList<QWidget*> expected;
        for (QWidget* w : orders[page])
            if (w->isEnabled())
                expected << w;
        expected.front()->setFocus(Qt::MouseFocusReason);
        QList<QWidget*> visited{QApplication::focusWidget()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        EXPECT_EQ(visited, expected);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (page == 1) {
            EXPECT_EQ(QApplication::focusWidget(), d.MultiPage1->tabBar());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget(), expected.front());
        if (page != 1) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            EXPECT_EQ(QApplication::focusWidget(), expected.back());
        }
    }
}

TEST_F(ShownDialog, EscapeAndEnterDoNotCloseTheDialog)
{
    dialog->Shtuk->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(dialog->Shtuk, Qt::Key_Escape);
    QTest::keyClick(dialog->Shtuk, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
}

TEST(FormLabel, ClickIsPressAndReleaseOnTheLabelAndMovesReportPoints)
{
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

    QMouseEvent move(QEvent::MouseMove, QPointF(40, 8), label.mapToGlobal(QPointF(40, 8)),
                     Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&label, &move);
    ASSERT_EQ(moves.count(), 1);
    const double perPoint = Tavrin::pointsToPixels(1);
    EXPECT_EQ(moves[0][0].toInt(), 1);
    EXPECT_EQ(moves[0][1].toInt(), 1);
    EXPECT_DOUBLE_EQ(moves[0][2].toDouble(), 40 / perPoint);
    EXPECT_DOUBLE_EQ(moves[0][3].toDouble(), 8 / perPoint);

    label.setBackColor(Qt::white);
    EXPECT_EQ(label.backColor(), QColor(Qt::white));
    EXPECT_TRUE(label.autoFillBackground());
}

TEST(MessageBox, APresenterSeesTheMessageAndCanBeRestored)
{
    QStringList seen;
    const msg::Presenter before = msg::setPresenter(
        [&seen](QWidget*, const QString& text, const QString& title) { seen << text << title; });
    msg::show(nullptr, "Хост не найден Err1", "Массив");
    const msg::Presenter mine = msg::setPresenter(before);
    EXPECT_EQ(seen, QStringList({"Хост не найден Err1", "Массив"}));
    EXPECT_TRUE(static_cast<bool>(mine));
}
