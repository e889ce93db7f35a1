/*
 * Compares every control of the dialog against a table of its expected name, page, class, caption,
 * tip, font, alignment, length limit, initial state and geometry, then checks that each page holds
 * nothing else. Qt reports geometry in pixels, which is converted to points with
 * Tavrin::pointsToPixels and compared within half a point. Other tests check the dialog and page
 * sizes, the tab captions fitting without scroll arrows, and captions being neither clipped nor
 * covered, measured with the style and font metrics. The last test checks which fields accept five
 * characters and which take more.
 */
#include "dialogfixture.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolButton>
#include <cmath>
#include <functional>

namespace {

// Chooses the widget class a row must cast to and which properties the switch in the table test
// compares.
enum class Kind { Label, TextBox, CheckBox, Option, Button };

// One expected control. member reaches the widget through ui, so the table can name private
// controls. The fields after height have defaults and may be left out at the end of a row.
struct Row {
    const char* name;
    std::function<QWidget*(const Tavrin&)> member;
    int page;
    Kind kind;
    QString text;
    QString tip;
    double left, top, width, height; // points
    Qt::Alignment align = Qt::AlignLeft;
    bool bold = false;
    double pointSize = 8.25;
    int maxLength = 0; // 0: no limit
    bool on = false;   // ticked or selected
};

// Fills a Row's first two fields from one identifier: its name as a string and a lambda returning
// that member. The name compared with objectName therefore cannot drift from the pointer looked
// up.
#define M(member) #member, [](const Tavrin& d) -> QWidget* { return ui(d).member; }

const QString kNotChosen = QStringLiteral("Не выбран");
const QString kChoose = QStringLiteral("Нажмите эту кнопку и выберите нужный объект.");
const QString kUndo = QStringLiteral("Удаление последнего созданного массива");
const QString kAnime = QStringLiteral("Отображать создание массива");
// Short names for the alignment column of the table.
constexpr Qt::Alignment C = Qt::AlignHCenter;
constexpr Qt::Alignment R = Qt::AlignRight;
constexpr Qt::Alignment L = Qt::AlignLeft;

// The dialog's controls as they must appear; pages 0 Cyrkle, 1 Rectangl, 2 Text_po_krugu.
const std::vector<Row>& rows()
{
    // Built once on first use. Rows use positional initialisation, so setting a late field means
    // giving every field before it. Povorot, for example, repeats L, false, 8.25 and 0 to reach on
    // = true.
    static const std::vector<Row> table = {
        {M(PerObjText), 0, Kind::Label, "Первый объект", kNotChosen, 2, 9, 64, 12, C},
        {M(CentrArrText), 0, Kind::Label, "Центр массива", kNotChosen, 2, 32, 64, 12, C},
        {M(Povorot), 0, Kind::CheckBox, "Поворачивать", "Поворачивать объект при размещении", 18, 48, 75, 16, L, false, 8.25, 0, true},
        {M(Shtuk), 0, Kind::TextBox, "10", "Укажите количество копий", 114, 12, 36, 18, C, false, 8.25, 5},
        {M(Label4), 0, Kind::Label, " Количество", "", 150, 16, 60, 10},
        {M(PoKrugu), 0, Kind::Option, "Распределить по кругу", "", 102, 36, 106.5, 14, L, false, 8.25, 0, true},
        {M(PoDuge), 0, Kind::Option, "Распределить по дуге", "", 102, 48, 106.5, 14},
        {M(UgolDugi), 0, Kind::TextBox, "360", "Введите угол в градусах", 216, 12, 36, 18, C},
        {M(TextUgol), 0, Kind::Label, "По кругу", "", 258, 16, 42, 10},
        {M(Shag), 0, Kind::Option, "Расставить по дуге с шагом", "", 102, 60, 126.5, 14},
        {M(StartPoKrugu), 0, Kind::Button, "Старт", "Меняйте установки и жмите ещё раз.", 226, 54, 32, 18},
        {M(UndoC), 0, Kind::Button, "Отмена", kUndo, 262, 54, 37, 18},
        {M(Anime), 0, Kind::CheckBox, "Анимация", kAnime, 18, 60, 58.5, 16},
        {M(Selektor1), 0, Kind::Button, "Выбор", kChoose, 68, 7, 30, 16, L, false, 6.75},
        {M(Selektor2), 0, Kind::Button, "Выбор", kChoose, 68, 30, 30, 16, L, false, 6.75},

        {M(Label5), 1, Kind::Label, "Первый объект", kNotChosen, 12, 56, 66, 10},
        {M(NambeRey), 1, Kind::TextBox, "2", "Количество строк в массиве", 56, 16, 24, 16, C},
        {M(NambeCol), 1, Kind::TextBox, "2", "Количество колонок в массиве", 56, 32, 24, 16, C},
        {M(Label6), 1, Kind::Label, "Строки:", "", 12, 18, 42, 12, R, true},
        {M(Label7), 1, Kind::Label, "Столбцы:", "", 6, 34, 48, 12, R, true},
        {M(MegduStrok), 1, Kind::TextBox, "5", "Минус ставит строки снизу", 130, 16, 40, 16, C},
        {M(MegduCol), 1, Kind::TextBox, "5", "Минус ставит стольбцы слева", 130, 32, 40, 16, C},
        {M(SdvigStrok), 1, Kind::TextBox, "0", "Минус сдвигает влево", 224, 16, 30, 16, C},
        {M(SdvigCol), 1, Kind::TextBox, "0", "Минус сдвигает вниз", 224, 32, 30, 16, C},
        {M(Sozdat), 1, Kind::Button, "Старт", "Создаёт прямоугольный массив", 226, 54, 32, 18},
        {M(Undo), 1, Kind::Button, "Отмена", kUndo, 262, 54, 37, 18},
        {M(AnimeR), 1, Kind::CheckBox, "Анимация", kAnime, 120, 54, 58.5, 18},
        {M(Selektor3), 1, Kind::Button, "Выбор", kChoose, 78, 54, 36, 18},
        {M(Label16), 1, Kind::Label, "Количество", "", 48, 2, 54, 10},
        {M(Label17), 1, Kind::Label, "Расстояние между центрами", "", 102, 2, 114, 10},
        {M(Label18), 1, Kind::Label, "Сдвиг", "", 228, 2, 24, 10},

        {M(UndoCT), 2, Kind::Button, "Отмена", kUndo, 262, 54, 37, 18},
        {M(Label12), 2, Kind::Label, "Текст", "Выберите объект и щёлкните на белом поле", 6, 4, 30, 12},
        {M(Label_Blink), 2, Kind::Label, "Центр дуги", "Не выбрано", 6, 40, 78, 10, C},
        {M(Radius), 2, Kind::TextBox, "50", "Миллиметры", 192, 54, 28, 18, C, false, 8.25, 5},
        {M(Label15), 2, Kind::Label, "Радиус", "", 192, 42, 30, 10},
        {M(PoDugeT), 2, Kind::Option, "По дуге", "", 92, 48, 47.25, 14, L, false, 8.25, 0, true},
        {M(UgolDugiT), 2, Kind::TextBox, "180", "Градусы", 144, 54, 40, 18, C},
        {M(TextUgolT), 2, Kind::Label, "Угол дуги", "", 143, 42, 42, 10},
        {M(ShagT), 2, Kind::Option, "С шагом", "", 92, 60, 48, 14},
        {M(StartPoKruguT), 2, Kind::Button, "Старт", "Создать массив элементов по дуге", 226, 54, 32, 18},
        {M(TextBox), 2, Kind::TextBox, "Введите сюда свой текст", "По двойному щелчку весь текст удаляется", 4, 18, 294, 18},
        {M(SelectCentr), 2, Kind::Button, "Выбрать", "", 6, 54, 78, 18},
    };
    return table;
}
#undef M

// Index 0 is Cyrkle and 1 is Rectangl. Any other index is treated as Text_po_krugu.
QWidget* pageOf(const Tavrin& d, int page)
{
    return page == 0 ? ui(d).Cyrkle : page == 1 ? ui(d).Rectangl : ui(d).Text_po_krugu;
}

// Divides pixels by the pixels in one point.
double toPoints(int pixels)
{
    return pixels / Tavrin::pointsToPixels(1);
}

// Widgets that are neither a label, a button nor a line edit have no caption and give an empty
// string.
QString captionOf(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* t = qobject_cast<const QLineEdit*>(w))
        return t->text();
    return {};
}

// Where the caption is painted, in the coordinates of the control's parent.
QRect captionExtent(const QWidget* w)
{
    // Width of the caption in the control's own font, so a substituted font is measured as drawn.
    const int textWidth = w->fontMetrics().horizontalAdvance(captionOf(w));
    QRect inner = w->rect();
    Qt::Alignment align = Qt::AlignHCenter;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // For a label, measurement uses the area inside its frame and margins, and the label's own
        // alignment.
        inner = l->contentsRect();
        align = l->alignment();
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        // For check boxes and options, the style's contents rect excludes the indicator, and the
        // text starts at its left edge.
        QStyleOptionButton opt;
        opt.initFrom(w);
        opt.text = captionOf(w);
        const bool check = qobject_cast<const QCheckBox*>(w);
        inner = w->style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, w);
        align = Qt::AlignLeft;
    }
    int x = inner.left();
    // Centred text starts half the spare width in: an inner width of 60 and text of 40 give left +
    // 10. Right-aligned text uses right() + 1 because QRect::right() is left + width - 1.
    if (align & Qt::AlignHCenter)
        x = inner.left() + (inner.width() - textWidth) / 2;
    else if (align & Qt::AlignRight)
        x = inner.right() + 1 - textWidth;
    const int textHeight = w->fontMetrics().height();
    // Text is centred vertically unless the alignment asks for the top.
    const int y = (align & Qt::AlignTop) ? inner.top() : inner.top() + (inner.height() - textHeight) / 2;
    // Shifted by the control's position, so the rect can be compared with the sibling controls'
    // geometry.
    return QRect(x, y, textWidth, textHeight).translated(w->pos());
}

} // namespace

TEST(DialogLayout, EveryControlAsSpecifiedBeforeActivation)
{
    Tavrin d;
    // Half a point absorbs the rounding of point positions to whole pixels.
    const double tolerance = 0.5;
    // Names seen per page, used after the loop to prove that each page holds only the table's
    // controls.
    QSet<QString> named[3];
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        QWidget* w = row.member(d);
        ASSERT_NE(w, nullptr);
        named[row.page].insert(QString::fromLatin1(row.name));
        EXPECT_EQ(w->objectName(), QString::fromLatin1(row.name));
        // The control must sit directly on its page, not inside another container.
        EXPECT_EQ(w->parentWidget(), pageOf(d, row.page));

        switch (row.kind) {
        case Kind::Label: {
            auto* l = qobject_cast<FormLabel*>(w);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->text(), row.text);
            EXPECT_EQ(l->alignment() & Qt::AlignHorizontal_Mask, row.align);
            EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
            EXPECT_TRUE(l->hasMouseTracking());
            // An unset back colour reads as the palette's Button colour.
            EXPECT_EQ(l->backColor(), l->palette().color(QPalette::Button));
            break;
        }
        case Kind::TextBox: {
            auto* t = qobject_cast<FormTextBox*>(w);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->text(), row.text);
            EXPECT_EQ(t->alignment() & Qt::AlignHorizontal_Mask, row.align);
            // A row with no limit expects QLineEdit's default maxLength of 32767.
            EXPECT_EQ(t->maxLength(), row.maxLength ? row.maxLength : 32767);
            break;
        }
        case Kind::CheckBox: {
            auto* c = qobject_cast<QCheckBox*>(w);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->text(), row.text);
            EXPECT_EQ(c->isChecked(), row.on);
            break;
        }
        case Kind::Option: {
            auto* r = qobject_cast<QRadioButton*>(w);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->text(), row.text);
            EXPECT_EQ(r->isChecked(), row.on);
            // Options must belong to an exclusive button group whose members all share one page.
            ASSERT_NE(r->group(), nullptr);
            EXPECT_TRUE(r->group()->exclusive());
            for (QAbstractButton* other : r->group()->buttons())
                EXPECT_EQ(other->parentWidget(), w->parentWidget()) << "one group per page";
            break;
        }
        case Kind::Button: {
            auto* b = qobject_cast<QPushButton*>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), row.text);
            // Neither default nor auto-default, so Return in the dialog presses no button.
            EXPECT_FALSE(b->isDefault());
            EXPECT_FALSE(b->autoDefault());
            break;
        }
        }
        EXPECT_EQ(w->toolTip(), row.tip);
        EXPECT_DOUBLE_EQ(w->font().pointSizeF(), row.pointSize);
        EXPECT_EQ(w->font().bold(), row.bold);
        EXPECT_TRUE(w->isEnabled());
        // Visible relative to its page, which holds even when that page is not the current one.
        EXPECT_TRUE(w->isVisibleTo(w->parentWidget()));

        const QRect g = w->geometry();
        EXPECT_NEAR(toPoints(g.x()), row.left, tolerance);
        EXPECT_NEAR(toPoints(g.y()), row.top, tolerance);
        EXPECT_NEAR(toPoints(g.width()), row.width, tolerance);
        EXPECT_NEAR(toPoints(g.height()), row.height, tolerance);
    }
    // Nothing on a page beyond the table.
    for (int page = 0; page < 3; ++page) {
        QSet<QString> present;
        // Direct children only, so the inner parts of a control are not counted. Comparing sets
        // catches both extra and missing controls.
        for (QWidget* child : pageOf(d, page)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            present.insert(child->objectName());
        EXPECT_EQ(present, named[page]) << "page " << page;
    }
    // Opens on the first page; no option handler has run yet.
    EXPECT_EQ(ui(d).MultiPage1->currentWidget(), ui(d).Cyrkle);
}

TEST_F(ShownDialog, DialogAndPagesHaveTheirSizeCaptionsAndTips)
{
    Tavrin& d = *dialog;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("2-D массив"));
    EXPECT_NEAR(toPoints(d.width()), 306.75, 0.5);
    EXPECT_NEAR(toPoints(d.height()), 96.75, 0.5);
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_EQ(d.font().pointSizeF(), 8.25);

    const QRect multi = ui(d).MultiPage1->geometry();
    EXPECT_EQ(ui(d).MultiPage1->objectName(), QStringLiteral("MultiPage1"));
    EXPECT_NEAR(toPoints(multi.x()), 1, 0.5);
    EXPECT_NEAR(toPoints(multi.y()), 0, 0.5);
    EXPECT_NEAR(toPoints(multi.width()), 306, 0.5);
    EXPECT_NEAR(toPoints(multi.height()), 96, 0.5);

    const QString captions[] = {"По кругу или дуге", "Прямоугольный массив", "Текст по кругу"};
    const QString tips[] = {"", "", "Сначала установите формат текста, а потом создавайте надпись"};
    const QWidget* pages[] = {ui(d).Cyrkle, ui(d).Rectangl, ui(d).Text_po_krugu};
    ASSERT_EQ(ui(d).MultiPage1->count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ui(d).MultiPage1->widget(i), pages[i]);
        EXPECT_EQ(ui(d).MultiPage1->tabText(i), captions[i]);
        EXPECT_EQ(ui(d).MultiPage1->tabToolTip(i), tips[i]);
        ui(d).MultiPage1->setCurrentIndex(i);
        // The pages' client area below the tab row.
        EXPECT_NEAR(toPoints(pages[i]->width()), 303, 0.5);
        EXPECT_NEAR(toPoints(pages[i]->height()), 78.75, 0.5);
    }
}

TEST_F(ShownDialog, TabCaptionsAreReadableWithoutScrollArrows)
{
    QTabBar* bar = ui(*dialog).MultiPage1->tabBar();
    // Without scroll buttons or elision, every caption has to fit in full. The checks below
    // confirm that the bar lies inside the tab widget and each caption's width fits its tab.
    EXPECT_FALSE(bar->usesScrollButtons());
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
    EXPECT_LE(bar->geometry().right(), ui(*dialog).MultiPage1->width() - 1);
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(i);
        const QRect tab = bar->tabRect(i);
        EXPECT_TRUE(bar->rect().contains(tab));
        EXPECT_LE(bar->fontMetrics().horizontalAdvance(bar->tabText(i)), tab.width());
    }
    // Any tool buttons under the bar are its scroll arrows, and none may be visible.
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible());
}

// With whatever font stands in for Tahoma, no caption is cut off by its own
// control or hidden under a neighbour.
TEST_F(ShownDialog, CaptionsFitTheirControlsAndStayClearOfNeighbours)
{
    for (int page = 0; page < 3; ++page) {
        // The page is made current so its controls are laid out and shown before they are
        // measured.
        ui(*dialog).MultiPage1->setCurrentIndex(page);
        const QList<QWidget*> controls =
            pageOf(*dialog, page)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* w : controls) {
            if (qobject_cast<QLineEdit*>(w))
                continue; // text boxes scroll their text
            SCOPED_TRACE(w->objectName().toStdString());
            const QRect caption = captionExtent(w);
            // The caption must lie within the control's own left and right edges.
            EXPECT_GE(caption.left(), w->x());
            EXPECT_LE(caption.right(), w->geometry().right());
            for (QWidget* other : controls) {
                if (other == w)
                    continue;
                // Check boxes and options paint no background: only their captions can hide text.
                const bool transparent = qobject_cast<QCheckBox*>(other) || qobject_cast<QRadioButton*>(other);
                // Opaque neighbours can hide text anywhere in their geometry, so their whole rect
                // counts as an obstacle.
                const QRect area = transparent ? captionExtent(other) : other->geometry();
                EXPECT_FALSE(caption.intersects(area)) << "under " << other->objectName().toStdString();
            }
        }
    }
}

TEST(DialogLayout, ShtukAndRadiusTakeFiveCharactersOthersMore)
{
    Tavrin d;
    // Each case gives the field and how many of the nine typed digits remain. Shtuk and Radius
    // have a limit of five, while UgolDugi and TextBox keep the default limit and take all nine.
    const std::pair<FormTextBox*, int> cases[] = {{ui(d).Shtuk, 5}, {ui(d).Radius, 5}, {ui(d).UgolDugi, 9}, {ui(d).TextBox, 9}};
    for (const auto& [box, kept] : cases) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Cleared first, so the limit applies to the typed digits alone and not to the field's
        // initial text.
        box->clear();
        QTest::keyClicks(box, "123456789");
        EXPECT_EQ(box->text(), QString("123456789").left(kept));
    }
}
