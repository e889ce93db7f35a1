/*
 * Builds the three-page dialog in code from rectangles given in points, converting them to pixels
 * at the screen's logical DPI, then connects every control to a dialog signal or a field rule.
 * Small helpers name, tip and place each control and fill the pointer members that the accessors
 * later read, so buildLayout must run before wireEvents and before any accessor. Pickers, pages,
 * fields and options are mapped to controls by switches and by arrays indexed with enum values.
 * The dialog also keeps its position across hide and show, cycles Tab within two pages and
 * swallows Escape.
 */
#include "tavrin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QProxyStyle>
#include <QTabBar>
#include <algorithm>
#include <tuple>

namespace {

// Rounds to whole pixels: at 96 DPI one point is 4/3 pixel, so px(3) is 4 and px(2.25) is 3.
int px(double points)
{
    return qRound(Tavrin::pointsToPixels(points));
}

// Left, top, width and height in points. Both edges are rounded, so controls
// that meet in points meet in pixels.
void placeAt(QWidget* w, const QRectF& pts)
{
    // A QRect built from two corners includes both, hence the minus one. For {1, 0, 306, 96} at 96
    // DPI, the right edge is px(307) - 1 = 408, and a control starting at 307 points starts at
    // pixel 409.
    w->setGeometry(QRect(QPoint(px(pts.left()), px(pts.top())),
                         QPoint(px(pts.right()) - 1, px(pts.bottom()) - 1)));
}

// Shared by all control builders: sets objectName, sets a tip only when one is given, places the
// widget and returns it with its own type so the caller can go on configuring it.
template <class W>
W* setUp(W* w, const char* name, const QRectF& pts, const QString& tip)
{
    w->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty())
        w->setToolTip(tip);
    placeAt(w, pts);
    return w;
}

FormLabel* label(QWidget* page, const char* name, const QString& caption, const QRectF& pts,
                 Qt::Alignment horizontal = Qt::AlignLeft, const QString& tip = {})
{
    auto* l = setUp(new FormLabel(caption, page), name, pts, tip);
    // Captions start at the top of the label, as in the form control set.
    l->setAlignment(horizontal | Qt::AlignTop);
    return l;
}

// Text is always centred vertically; horizontally it is centred unless the caller passes another
// alignment, as TextBox does with AlignLeft.
FormTextBox* textBox(QWidget* page, const char* name, const QString& text, const QRectF& pts,
                     const QString& tip, Qt::Alignment horizontal = Qt::AlignHCenter)
{
    auto* t = setUp(new FormTextBox(text, page), name, pts, tip);
    t->setAlignment(horizontal | Qt::AlignVCenter);
    return t;
}

// Neither default nor auto-default, so pressing Enter in a field presses none of these buttons.
QPushButton* button(QWidget* page, const char* name, const QString& caption, const QRectF& pts,
                    const QString& tip = {})
{
    auto* b = setUp(new QPushButton(caption, page), name, pts, tip);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QCheckBox* checkBox(QWidget* page, const char* name, const QString& caption, const QRectF& pts,
                    const QString& tip, bool ticked)
{
    auto* c = setUp(new QCheckBox(caption, page), name, pts, tip);
    c->setChecked(ticked);
    return c;
}

// Added to the group before being checked; the group's exclusivity then unchecks whichever option
// was checked before.
QRadioButton* option(QButtonGroup* group, QWidget* page, const char* name, const QString& caption,
                     const QRectF& pts, bool selected = false)
{
    auto* r = setUp(new QRadioButton(caption, page), name, pts, QString());
    group->addButton(r);
    r->setChecked(selected);
    return r;
}

// Lower tabs leave the pages their full client area, and a narrower gap after the
// indicator keeps the longest option captions clear of the buttons beside them.
class CompactStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Tab height shrinks by px(3), clamped at zero. Indicator-to-text spacing is capped at
    // px(2.25) and never widened. Every other metric is the base style's.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_TabBarTabVSpace:
            return std::max(0, base - px(3));
        case PM_RadioButtonLabelSpacing:
        case PM_CheckBoxLabelSpacing:
            return std::min(base, px(2.25));
        default:
            return base;
        }
    }
};

QFont dialogFont()
{
    // Tahoma where installed; otherwise a condensed sans serif comes closest to its widths.
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                   QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    // The form's font size. The bold and small variants made in buildLayout start from this size.
    f.setPointSizeF(8.25);
    return f;
}

} // namespace

// Layout first: wireEvents connects to the pointers that buildLayout fills, which are null until
// then.
Tavrin::Tavrin(QWidget* parent) : QDialog(parent)
{
    buildLayout();
    wireEvents();
}

Tavrin::~Tavrin() = default;

// The controls of a page that take the focus, in tab order.
QList<QWidget*> Tavrin::tabOrder(const QWidget* page) const
{
    // Used both to set Qt's tab chain in buildLayout and to cycle the focus in focusNextPrevChild.
    // Any other page gives an empty list, which sets no order.
    if (page == Cyrkle)
        return {Povorot, Shtuk, PoKrugu, PoDuge, UgolDugi, Shag, StartPoKrugu, UndoC, Anime, Selektor1, Selektor2};
    if (page == Rectangl)
        return {NambeRey, NambeCol, MegduStrok, MegduCol, SdvigStrok, SdvigCol, Sozdat, Undo, AnimeR, Selektor3};
    if (page == Text_po_krugu)
        return {UndoCT, Radius, PoDugeT, UgolDugiT, ShagT, StartPoKruguT, TextBox, SelectCentr};
    return {};
}

double Tavrin::pointsToPixels(double points)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen 96 DPI is assumed, so a point is 4/3 pixel; 72 points make an inch.
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return points * dpi / 72.0;
}

void Tavrin::buildLayout()
{
    setWindowTitle(QStringLiteral("2-D массив"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(dialogFont());
    // At 96 DPI, 306.75 by 96.75 points is 409 by 129 pixels.
    setFixedSize(px(306.75), px(96.75));

    MultiPage1 = new QTabWidget(this);
    MultiPage1->setObjectName(QStringLiteral("MultiPage1"));
    placeAt(MultiPage1, {1, 0, 306, 96});
    // All three captions stay readable: no scroll arrows, no eliding.
    MultiPage1->setUsesScrollButtons(false);
    MultiPage1->setElideMode(Qt::ElideNone);
    // Tabs keep their natural width instead of stretching across the bar.
    MultiPage1->tabBar()->setExpanding(false);

    Cyrkle = new QWidget;
    Cyrkle->setObjectName(QStringLiteral("Cyrkle"));
    Rectangl = new QWidget;
    Rectangl->setObjectName(QStringLiteral("Rectangl"));
    Text_po_krugu = new QWidget;
    Text_po_krugu->setObjectName(QStringLiteral("Text_po_krugu"));
    // addTab reparents each page into the tab widget, which then owns and deletes it.
    MultiPage1->addTab(Cyrkle, QStringLiteral("По кругу или дуге"));
    MultiPage1->addTab(Rectangl, QStringLiteral("Прямоугольный массив"));
    MultiPage1->addTab(Text_po_krugu, QStringLiteral("Текст по кругу"));
    // Index 2 is Text_po_krugu, the third tab added.
    MultiPage1->setTabToolTip(
        2, QStringLiteral("Сначала установите формат текста, а потом создавайте надпись"));
    for (QWidget* page : {Cyrkle, Rectangl, Text_po_krugu}) {
        // Pages in the button-face colour, so that labels of that colour blend in.
        QPalette palette = page->palette();
        palette.setColor(page->backgroundRole(), palette.color(QPalette::Button));
        page->setPalette(palette);
        page->setAutoFillBackground(true);
    }

    const QString notChosen = QStringLiteral("Не выбран");
    const QString chooseTip = QStringLiteral("Нажмите эту кнопку и выберите нужный объект.");
    const QString undoTip = QStringLiteral("Удаление последнего созданного массива");
    const QString animeTip = QStringLiteral("Отображать создание массива");
    // Copies of the dialog font set above: small keeps its families at 6.75 points, and bold keeps
    // 8.25 points.
    QFont small = font();
    small.setPointSizeF(6.75);
    QFont bold = font();
    bold.setBold(true);

    // Page Cyrkle: the circular array.
    QWidget* p = Cyrkle;
    // Parented to the page, so it is deleted with it; it makes PoKrugu, PoDuge and Shag mutually
    // exclusive.
    auto* cyrkleGroup = new QButtonGroup(p);
    PerObjText = label(p, "PerObjText", QStringLiteral("Первый объект"), {2, 9, 64, 12},
                       Qt::AlignHCenter, notChosen);
    CentrArrText = label(p, "CentrArrText", QStringLiteral("Центр массива"), {2, 32, 64, 12},
                         Qt::AlignHCenter, notChosen);
    Povorot = checkBox(p, "Povorot", QStringLiteral("Поворачивать"), {18, 48, 75, 16},
                       QStringLiteral("Поворачивать объект при размещении"), true);
    Shtuk = textBox(p, "Shtuk", QStringLiteral("10"), {114, 12, 36, 18},
                    QStringLiteral("Укажите количество копий"));
    Shtuk->setMaxLength(5);
    Label4 = label(p, "Label4", QStringLiteral(" Количество"), {150, 16, 60, 10});
    PoKrugu = option(cyrkleGroup, p, "PoKrugu", QStringLiteral("Распределить по кругу"),
                     {102, 36, 106.5, 14}, true);
    PoDuge = option(cyrkleGroup, p, "PoDuge", QStringLiteral("Распределить по дуге"),
                    {102, 48, 106.5, 14});
    // Starts at 360 with the caption "По кругу" beside it, matching PoKrugu, the option checked at
    // start.
    UgolDugi = textBox(p, "UgolDugi", QStringLiteral("360"), {216, 12, 36, 18},
                       QStringLiteral("Введите угол в градусах"));
    TextUgol = label(p, "TextUgol", QStringLiteral("По кругу"), {258, 16, 42, 10});
    Shag = option(cyrkleGroup, p, "Shag", QStringLiteral("Расставить по дуге с шагом"),
                  {102, 60, 126.5, 14});
    // The start and undo buttons sit at the same points on all three pages: start at 226, undo at
    // 262.
    StartPoKrugu = button(p, "StartPoKrugu", QStringLiteral("Старт"), {226, 54, 32, 18},
                          QStringLiteral("Меняйте установки и жмите ещё раз."));
    UndoC = button(p, "UndoC", QStringLiteral("Отмена"), {262, 54, 37, 18}, undoTip);
    Anime = checkBox(p, "Anime", QStringLiteral("Анимация"), {18, 60, 58.5, 16}, animeTip, false);
    Selektor1 = button(p, "Selektor1", QStringLiteral("Выбор"), {68, 7, 30, 16}, chooseTip);
    Selektor1->setFont(small);
    Selektor2 = button(p, "Selektor2", QStringLiteral("Выбор"), {68, 30, 30, 16}, chooseTip);
    Selektor2->setFont(small);

    // Page Rectangl: the rectangular array.
    p = Rectangl;
    Label5 = label(p, "Label5", QStringLiteral("Первый объект"), {12, 56, 66, 10}, Qt::AlignLeft,
                   notChosen);
    NambeRey = textBox(p, "NambeRey", QStringLiteral("2"), {56, 16, 24, 16},
                       QStringLiteral("Количество строк в массиве"));
    NambeCol = textBox(p, "NambeCol", QStringLiteral("2"), {56, 32, 24, 16},
                       QStringLiteral("Количество колонок в массиве"));
    Label6 = label(p, "Label6", QStringLiteral("Строки:"), {12, 18, 42, 12}, Qt::AlignRight);
    Label6->setFont(bold);
    Label7 = label(p, "Label7", QStringLiteral("Столбцы:"), {6, 34, 48, 12}, Qt::AlignRight);
    Label7->setFont(bold);
    MegduStrok = textBox(p, "MegduStrok", QStringLiteral("5"), {130, 16, 40, 16},
                         QStringLiteral("Минус ставит строки снизу"));
    MegduCol = textBox(p, "MegduCol", QStringLiteral("5"), {130, 32, 40, 16},
                       QStringLiteral("Минус ставит стольбцы слева"));
    SdvigStrok = textBox(p, "SdvigStrok", QStringLiteral("0"), {224, 16, 30, 16},
                         QStringLiteral("Минус сдвигает влево"));
    SdvigCol = textBox(p, "SdvigCol", QStringLiteral("0"), {224, 32, 30, 16},
                       QStringLiteral("Минус сдвигает вниз"));
    Sozdat = button(p, "Sozdat", QStringLiteral("Старт"), {226, 54, 32, 18},
                    QStringLiteral("Создаёт прямоугольный массив"));
    Undo = button(p, "Undo", QStringLiteral("Отмена"), {262, 54, 37, 18}, undoTip);
    AnimeR = checkBox(p, "AnimeR", QStringLiteral("Анимация"), {120, 54, 58.5, 18}, animeTip, false);
    Selektor3 = button(p, "Selektor3", QStringLiteral("Выбор"), {78, 54, 36, 18}, chooseTip);
    Label16 = label(p, "Label16", QStringLiteral("Количество"), {48, 2, 54, 10});
    Label17 = label(p, "Label17", QStringLiteral("Расстояние между центрами"), {102, 2, 114, 10});
    Label18 = label(p, "Label18", QStringLiteral("Сдвиг"), {228, 2, 24, 10});

    // Page Text_po_krugu: text along an arc.
    p = Text_po_krugu;
    auto* textGroup = new QButtonGroup(p);
    UndoCT = button(p, "UndoCT", QStringLiteral("Отмена"), {262, 54, 37, 18}, undoTip);
    Label12 = label(p, "Label12", QStringLiteral("Текст"), {6, 4, 30, 12}, Qt::AlignLeft,
                    QStringLiteral("Выберите объект и щёлкните на белом поле"));
    Label_Blink = label(p, "Label_Blink", QStringLiteral("Центр дуги"), {6, 40, 78, 10},
                        Qt::AlignHCenter, QStringLiteral("Не выбрано"));
    Radius = textBox(p, "Radius", QStringLiteral("50"), {192, 54, 28, 18},
                     QStringLiteral("Миллиметры"));
    Radius->setMaxLength(5);
    Label15 = label(p, "Label15", QStringLiteral("Радиус"), {192, 42, 30, 10});
    PoDugeT = option(textGroup, p, "PoDugeT", QStringLiteral("По дуге"), {92, 48, 47.25, 14}, true);
    UgolDugiT = textBox(p, "UgolDugiT", QStringLiteral("180"), {144, 54, 40, 18},
                        QStringLiteral("Градусы"));
    TextUgolT = label(p, "TextUgolT", QStringLiteral("Угол дуги"), {143, 42, 42, 10});
    ShagT = option(textGroup, p, "ShagT", QStringLiteral("С шагом"), {92, 60, 48, 14});
    StartPoKruguT = button(p, "StartPoKruguT", QStringLiteral("Старт"), {226, 54, 32, 18},
                           QStringLiteral("Создать массив элементов по дуге"));
    TextBox = textBox(p, "TextBox", QStringLiteral("Введите сюда свой текст"), {4, 18, 294, 18},
                      QStringLiteral("По двойному щелчку весь текст удаляется"), Qt::AlignLeft);
    // No tip is passed, so setUp leaves the button without one.
    SelectCentr = button(p, "SelectCentr", QStringLiteral("Выбрать"), {6, 54, 78, 18});

    // setTabOrder chains the list pairwise; this runs after every control exists, since both
    // widgets of a pair must already be created.
    for (QWidget* page : {Cyrkle, Rectangl, Text_po_krugu}) {
        const QList<QWidget*> order = tabOrder(page);
        for (qsizetype i = 1; i < order.size(); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
    }

    // Made last, so that it is destroyed after the widgets that use it.
    auto* compact = new CompactStyle;
    // The dialog owns the style and deletes it; setStyle does not take ownership.
    compact->setParent(this);
    // Only the tab bar and these check boxes and options use the compact metrics; the other
    // widgets keep the application style.
    MultiPage1->tabBar()->setStyle(compact);
    for (QWidget* w : QList<QWidget*>{Povorot, Anime, AnimeR, PoKrugu, PoDuge, Shag, PoDugeT, ShagT})
        w->setStyle(compact);

    MultiPage1->setCurrentIndex(0);
    // Povorot is the first control of the Cyrkle page's tab order.
    Povorot->setFocus();
}

Tavrin::Page Tavrin::currentPage() const
{
    const QWidget* page = MultiPage1->currentWidget();
    // Any page that is neither Cyrkle nor Rectangl counts as TextPoKrugu.
    return page == Cyrkle ? Page::Cyrkle : page == Rectangl ? Page::Rectangl : Page::TextPoKrugu;
}

void Tavrin::wireEvents()
{
    // Each label forwards its mouse moves and clicks as dialog signals tagged with its picker, so
    // listeners need not know the widgets.
    const std::pair<FormLabel*, Picker> labels[] = {
        {PerObjText, Picker::PerObj}, {CentrArrText, Picker::Centr},
        {Label5, Picker::RectObj},    {Label_Blink, Picker::CentrText},
    };
    for (const auto& [l, picker] : labels) {
        connect(l, &FormLabel::mouseMoved, this, [this, picker](int b, int s, double x, double y) {
            emit labelMouseMoved(picker, b, s, x, y);
        });
        connect(l, &FormLabel::clicked, this, [this, picker] { emit labelClicked(picker); });
    }
    const std::pair<QPushButton*, Picker> pickButtons[] = {
        {Selektor1, Picker::PerObj}, {Selektor2, Picker::Centr},
        {Selektor3, Picker::RectObj}, {SelectCentr, Picker::CentrText},
    };
    // Each lambda captures its picker by value, so every button reports its own picker after the
    // loop has ended.
    for (const auto& [button, picker] : pickButtons)
        connect(button, &QPushButton::clicked, this, [this, picker] { emit pickPressed(picker); });
    const std::tuple<QPushButton*, QPushButton*, Page> pageButtons[] = {
        {StartPoKrugu, UndoC, Page::Cyrkle}, {Sozdat, Undo, Page::Rectangl},
        {StartPoKruguT, UndoCT, Page::TextPoKrugu},
    };
    for (const auto& [start, undo, page] : pageButtons) {
        connect(start, &QPushButton::clicked, this, [this, page] { emit startPressed(page); });
        connect(undo, &QPushButton::clicked, this, [this, page] { emit undoPressed(page); });
    }

    // Each box's exited signal goes straight to its field rule, a private member that takes bool&.
    const std::pair<FormTextBox*, void (Tavrin::*)(bool&)> exits[] = {
        {Shtuk, &Tavrin::Shtuk_Exit},           {UgolDugi, &Tavrin::UgolDugi_Exit},
        {NambeRey, &Tavrin::NambeRey_Exit},     {NambeCol, &Tavrin::NambeCol_Exit},
        {MegduStrok, &Tavrin::MegduStrok_Exit}, {MegduCol, &Tavrin::MegduCol_Exit},
        {SdvigStrok, &Tavrin::SdvigStrok_Exit}, {SdvigCol, &Tavrin::SdvigCol_Exit},
        {Radius, &Tavrin::Radius_Exit},         {UgolDugiT, &Tavrin::UgolDugiT_Exit},
    };
    for (const auto& [box, handler] : exits)
        connect(box, &FormTextBox::exited, this, handler);
    connect(TextBox, &FormTextBox::doubleClicked, this, &Tavrin::TextBox_DblClick);

    // Every field, Povorot, the options and a page switch all reach inputChanged; Anime and AnimeR
    // are not connected, so ticking them emits nothing.
    for (FormTextBox* box : {Shtuk, UgolDugi, NambeRey, NambeCol, MegduStrok, MegduCol, SdvigStrok, SdvigCol, Radius,
                             UgolDugiT, TextBox})
        connect(box, &QLineEdit::textChanged, this, &Tavrin::inputChanged);
    // Spelled out as an initializer_list of the base class, since a braced list mixing QCheckBox
    // and QRadioButton cannot deduce one element type.
    for (QAbstractButton* option : std::initializer_list<QAbstractButton*>{Povorot, PoKrugu, PoDuge, Shag, PoDugeT, ShagT})
        connect(option, &QAbstractButton::toggled, this, &Tavrin::inputChanged);
    connect(MultiPage1, &QTabWidget::currentChanged, this, &Tavrin::inputChanged);

    // An option's Click runs when it becomes the chosen one.
    const std::pair<QRadioButton*, void (Tavrin::*)()> options[] = {
        {PoKrugu, &Tavrin::PoKrugu_Click}, {PoDuge, &Tavrin::PoDuge_Click},
        {Shag, &Tavrin::Shag_Click},       {PoDugeT, &Tavrin::PoDugeT_Click},
        {ShagT, &Tavrin::ShagT_Click},
    };
    for (const auto& [radio, handler] : options)
        connect(radio, &QRadioButton::toggled, this, [this, handler](bool on) {
            if (on)
                (this->*handler)();
        });
}

void Tavrin::setVisible(bool visible)
{
    // The geometry is saved when a shown dialog hides and restored just before it shows again; a
    // call that does not change visibility does neither.
    if (!visible && isVisible())
        placement_ = saveGeometry();
    else if (visible && !isVisible() && !placement_.isEmpty())
        restoreGeometry(placement_); // marks the dialog as placed: no centring again
    QDialog::setVisible(visible);
}

void Tavrin::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored.
    QDialog::showEvent(event);
    // Shown by the program (not restored by the window system): activation.
    if (!event->spontaneous())
        emit activated();
}

FormLabel* Tavrin::pickerLabel(Picker picker) const
{
    // Every value not matched above, CentrText included, returns Label_Blink, so the function
    // returns on every path.
    switch (picker) {
    case Picker::PerObj:
        return PerObjText;
    case Picker::Centr:
        return CentrArrText;
    case Picker::RectObj:
        return Label5;
    case Picker::CentrText:
        break;
    }
    return Label_Blink;
}

QPushButton* Tavrin::undoButton(Page page) const
{
    // As in pickerLabel: TextPoKrugu and any unmatched value fall through to UndoCT.
    switch (page) {
    case Page::Cyrkle:
        return UndoC;
    case Page::Rectangl:
        return Undo;
    case Page::TextPoKrugu:
        break;
    }
    return UndoCT;
}

void Tavrin::showPicked(Picker picker, const QString& name)
{
    FormLabel* l = pickerLabel(picker);
    l->setBackColor(QColor(0xFF, 0xFF, 0xFF));
    l->setToolTip(name);
}

void Tavrin::showNotPicked(Picker picker)
{
    FormLabel* l = pickerLabel(picker);
    // The dialog's button-face colour, the same colour the pages are filled with, so the label
    // blends into its page.
    l->setBackColor(palette().color(QPalette::Button));
    l->setToolTip(QStringLiteral("Не выбран"));
}

void Tavrin::setUndoEnabled(Page page, bool enabled)
{
    undoButton(page)->setEnabled(enabled);
}

QString Tavrin::text(Field field) const
{
    // Indexed by the Field value, so the list must follow the enum's order: Field::Radius is 8 and
    // gives Radius.
    const FormTextBox* boxes[] = {Shtuk, UgolDugi, NambeRey, NambeCol, MegduStrok, MegduCol,
                                  SdvigStrok, SdvigCol, Radius, UgolDugiT, TextBox};
    return boxes[static_cast<int>(field)]->text();
}

bool Tavrin::isChecked(Option option) const
{
    // Also in enum order: Option::AnimeR is 3 and gives AnimeR.
    const QAbstractButton* buttons[] = {Povorot, Anime, Shag, AnimeR, ShagT};
    return buttons[static_cast<int>(option)]->isChecked();
}

QString Tavrin::angleCaption() const
{
    // The rules of the options set this caption, so it tells how the angle field is meant on the
    // Cyrkle page.
    return TextUgol->text();
}

bool Tavrin::focusNextPrevChild(bool next)
{
    // Cycles only on Cyrkle and Text_po_krugu. On Rectangl, with no focus, or with focus on a
    // control outside the list, Qt's own chain applies.
    QWidget* current = QApplication::focusWidget();
    for (QWidget* page : {Cyrkle, Text_po_krugu}) {
        if (!current || !page->isAncestorOf(current))
            continue;
        const QList<QWidget*> order = tabOrder(page);
        const qsizetype at = order.indexOf(current);
        if (at < 0)
            break;
        const qsizetype n = order.size();
        for (qsizetype step = 1; step < n; ++step) {
            // The double modulo wraps both ways: with n = 11 and at = 0, Shift+Tab (step 1) gives
            // ((-1 % 11) + 11) % 11 = 10, the last control.
            QWidget* candidate = order[((next ? at + step : at - step) % n + n) % n];
            // Disabled or hidden controls are skipped, for example an undo button turned off by
            // setUndoEnabled.
            if (candidate->isEnabled() && candidate->isVisible()) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        // When no other control can take the focus, it stays where it is, and the key is still
        // consumed.
        return true;
    }
    return QDialog::focusNextPrevChild(next);
}

void Tavrin::keyPressEvent(QKeyEvent* event)
{
    // Cancel is the platform's Escape binding; accepting it here keeps QDialog::keyPressEvent from
    // calling reject.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
