/*
 * Builds the format toolbar and its drop-down colour buttons. FormatBar listens to the document's
 * selection, page, reset and shape signals and gathers them through a zero-interval single-shot
 * timer into one refresh. Refresh reads the selected shapes, with groups expanded into their
 * members, and sets each control to the value they share or to an empty "differ" state. A
 * control's activation goes through applyCell, applyColour or applyPoints to apply, which writes
 * one ShapeFormat into every target shape with a single formatShapes call and then refreshes.
 * ColourButton keeps the recent colours in QSettings and rebuilds its menu each time it opens.
 */
#include "formatbar.h"

#include "model/document.h"
#include "model/groups.h"
#include "shapeitem.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QWidgetAction>
#include <cmath>

namespace {

using model::CellId;

// One key for every ColourButton, so all of them share one recent list.
const QString kRecentKey = QStringLiteral("format/recentColours");
constexpr int kSwatch = 16;

// A standard palette: greys, then full colours, then lighter and darker rows.
constexpr QRgb kPalette[] = {
    0x000000, 0x404040, 0x808080, 0xBFBFBF, 0xD9D9D9, 0xFFFFFF, 0x7F3F00, 0xDBE7F5,
    0xC00000, 0xFF0000, 0xFFC000, 0xFFFF00, 0x92D050, 0x00B050, 0x00B0F0, 0x0070C0,
    0x002060, 0x7030A0, 0xFF66CC, 0x996633, 0xF4B183, 0xFFE699, 0xC5E0B4, 0xBDD7EE,
    0xD9D2E9, 0xFBE5D6, 0x843C0C, 0x7F6000, 0x385723, 0x1F4E79,
};

// Draws the tool letter in the upper 14 pixels with a colour bar below it; nullopt gives a hatched
// bar.
QIcon swatchIcon(std::optional<QColor> colour, const QString& letter)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    p.drawText(QRect(0, 0, 22, 14), Qt::AlignCenter, letter);
    const QRect bar(2, 15, 18, 6);
    if (colour) {
        p.fillRect(bar, *colour);
    } else {
        // The shapes differ: a hatched bar.
        p.fillRect(bar, QBrush(Qt::gray, Qt::BDiagPattern));
    }
    p.setPen(Qt::darkGray);
    // The rectangle is shrunk by one pixel so that its outline stays inside the bar's pixels.
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

// Draws a sample of the pen style; NoPen leaves the icon blank.
QIcon patternIcon(Qt::PenStyle style)
{
    QPixmap pixmap(40, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 2, style, Qt::FlatCap));
    if (style != Qt::NoPen)
        p.drawLine(2, 6, 38, 6);
    return QIcon(pixmap);
}

// A value in points as the person reads it: "0.75", "12".
QString pointsText(double inches)
{
    // Four significant digits in 'g' form drop trailing zeros, so a whole number of points reads
    // without decimals.
    return QLocale().toString(inches * units::kPointsPerInch, 'g', 4);
}

} // namespace

// --- the colour button --------------------------------------------------------

ColourButton::ColourButton(const QString& toolTip, QWidget* parent) : QToolButton(parent)
{
    setToolTip(toolTip);
    // InstantPopup opens the menu on any press of the button.
    setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(this);
    setMenu(menu_);
    // The menu is rebuilt each time it opens, so it shows the recent list as it stands at that
    // moment.
    connect(menu_, &QMenu::aboutToShow, this, &ColourButton::fillMenu);
    // By default the dialog is titled with the tool tip as it reads when the dialog opens.
    askColour = [this](const QColor& initial) {
        return QColorDialog::getColor(initial, this, this->toolTip());
    };
    // The button starts in the "differ" state until the bar's first refresh.
    setColour(std::nullopt);
}

void ColourButton::setColour(std::optional<QColor> colour)
{
    colour_ = colour;
    // The first letter of the tool tip names what it colours: F(ill), L(ine), T(ext).
    setIcon(swatchIcon(colour, toolTip().left(1)));
}

QStringList ColourButton::recentColours()
{
    QStringList list;
    // The settings are outside data: only well-formed colours, and only a few.
    for (const QString& name : QSettings().value(kRecentKey).toStringList()) {
        // At most kRecentCount entries are kept; names that are not 7 characters, invalid or
        // repeated are skipped.
        if (list.size() >= kRecentCount)
            break;
        if (name.size() == 7 && QColor::isValidColorName(name) && !list.contains(name))
            list.append(name);
    }
    return list;
}

void ColourButton::choose(const QColor& colour)
{
    // An invalid colour, as from a cancelled dialog, is neither recorded nor emitted.
    if (!colour.isValid())
        return;
    const QString name = colour.name(QColor::HexRgb);
    QStringList recent = recentColours();
    recent.removeAll(name);
    recent.prepend(name);
    while (recent.size() > kRecentCount)
        recent.removeLast();
    QSettings().setValue(kRecentKey, recent);
    // The signal is emitted after the settings are saved, so its handlers already see the colour
    // among the recent ones.
    emit chosen(colour);
}

void ColourButton::fillMenu()
{
    // clear deletes the menu's actions, and with them the previous grid widget.
    menu_->clear();
    auto* grid = new QWidget(menu_);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    const auto swatch = [this, grid](const QColor& c) {
        auto* b = new QToolButton(grid);
        QPixmap pixmap(kSwatch, kSwatch);
        pixmap.fill(c);
        {
            QPainter p(&pixmap); // an edge, so that white shows on the menu
            p.setPen(Qt::gray);
            // The outline ends at kSwatch - 1 so that it lies inside the 16 x 16 pixmap.
            p.drawRect(0, 0, kSwatch - 1, kSwatch - 1);
        }
        b->setIcon(QIcon(pixmap));
        b->setAutoRaise(true);
        b->setToolTip(QStringLiteral("RGB(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()));
        // The menu is closed before choose so the write to the shapes does not happen under the
        // open popup.
        connect(b, &QToolButton::clicked, this, [this, c] {
            menu_->close();
            choose(c);
        });
        return b;
    };
    constexpr int columns = 10;
    int i = 0;
    for (const QRgb rgb : kPalette) {
        // The 30 palette colours fill ten columns, which makes three rows.
        layout->addWidget(swatch(QColor(rgb)), i / columns, i % columns);
        ++i;
    }
    // This rounds the palette's row count up: 30 colours give 3, so the label goes in row 3 and
    // the recent swatches in row 4. At most kRecentCount (8) swatches are shown, which fits in the
    // ten columns.
    int row = (i + columns - 1) / columns;
    const QStringList recent = recentColours();
    if (!recent.isEmpty()) {
        layout->addWidget(new QLabel(tr("Recent colours"), grid), row++, 0, 1, columns);
        for (int k = 0; k < recent.size(); ++k)
            layout->addWidget(swatch(QColor(recent[k])), row, k);
    }
    auto* action = new QWidgetAction(menu_);
    action->setDefaultWidget(grid);
    menu_->addAction(action);
    menu_->addSeparator();
    menu_->addAction(tr("More colours..."), this, [this] {
        // The dialog starts at the shown colour, or at black when the shapes differ.
        const QColor c = askColour(colour_.value_or(Qt::black));
        if (c.isValid())
            choose(c);
    });
}

// --- the bar --------------------------------------------------------------------

FormatBar::FormatBar(model::Document& document, QWidget* parent) : QToolBar(tr("Format"), parent), doc_(document)
{
    // The object name lets QMainWindow save and restore the bar's place.
    setObjectName(QStringLiteral("format"));
    timer_.setSingleShot(true);
    // A zero interval with a single shot makes any number of document signals in one event-loop
    // pass lead to one refresh.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &FormatBar::refresh);

    fillColour_ = new ColourButton(tr("Fill colour"), this);
    lineColour_ = new ColourButton(tr("Line colour"), this);
    textColour_ = new ColourButton(tr("Text colour"), this);
    // The tool tip's text also names the undo step and any refusal message.
    connect(fillColour_, &ColourButton::chosen, this,
            [this](const QColor& c) { applyColour(tr("Fill colour"), CellId::FillColor, c); });
    connect(lineColour_, &ColourButton::chosen, this,
            [this](const QColor& c) { applyColour(tr("Line colour"), CellId::LineColor, c); });
    connect(textColour_, &ColourButton::chosen, this,
            [this](const QColor& c) { applyColour(tr("Text colour"), CellId::CharColor, c); });

    const auto pointsCombo = [this](const QString& tip, std::initializer_list<double> points) {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        // NoInsert keeps typed sizes out of the list; the items are in locale form so that
        // showPoints can find them by text.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setToolTip(tip);
        combo->setMinimumContentsLength(4);
        for (const double p : points)
            combo->addItem(QLocale().toString(p, 'g', 4));
        return combo;
    };
    lineWeight_ = pointsCombo(tr("Line weight (pt)"), {0.25, 0.5, 0.75, 1, 1.5, 2.25, 3, 4.5, 6});
    size_ = pointsCombo(tr("Font size (pt)"), {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72});
    connect(lineWeight_, &QComboBox::textActivated, this,
            [this](const QString& t) { applyPoints(tr("Line weight"), CellId::LineWeight, t); });
    connect(size_, &QComboBox::textActivated, this,
            [this](const QString& t) { applyPoints(tr("Font size"), CellId::CharSize, t); });

    linePattern_ = new QComboBox(this);
    linePattern_->setToolTip(tr("Line pattern"));
    // The row index is the value written into the pattern cell: No line is 0, which applyColour
    // checks.
    const std::pair<QString, Qt::PenStyle> patterns[] = {
        {tr("No line"), Qt::NoPen}, {tr("Solid"), Qt::SolidLine}, {tr("Dash"), Qt::DashLine},
        {tr("Dot"), Qt::DotLine}, {tr("Dash-dot"), Qt::DashDotLine}, {tr("Dash-dot-dot"), Qt::DashDotDotLine}};
    for (const auto& [text, style] : patterns)
        linePattern_->addItem(patternIcon(style), text);
    // activated comes from the person's choice only, so refresh setting the index does not write
    // back.
    connect(linePattern_, &QComboBox::activated, this, [this](int i) {
        applyCell(tr("Line pattern"), CellId::LinePattern, QString::number(i), double(i));
    });

    const auto endCombo = [this](const QString& tip) {
        auto* combo = new QComboBox(this);
        combo->setToolTip(tip);
        combo->addItems({tr("No end"), tr("Arrow"), tr("Open arrow"), tr("Dot")});
        return combo;
    };
    beginArrow_ = endCombo(tr("Line begin"));
    endArrow_ = endCombo(tr("Line end"));
    connect(beginArrow_, &QComboBox::activated, this, [this](int i) {
        // The final true restricts the write to lines: other shapes keep their arrow cells.
        applyCell(tr("Line begin"), CellId::BeginArrow, QString::number(i), double(i), true);
    });
    connect(endArrow_, &QComboBox::activated, this, [this](int i) {
        applyCell(tr("Line end"), CellId::EndArrow, QString::number(i), double(i), true);
    });

    font_ = new QFontComboBox(this);
    font_->setToolTip(tr("Font"));
    font_->setMaximumWidth(180);
    connect(font_, &QComboBox::textActivated, this, [this](const QString& family) {
        if (family.isEmpty())
            return;
        QString quoted = family;
        // The family is written as a quoted string with inner quotes doubled. Example: My "X"
        // becomes "My ""X""". An empty family is ignored.
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        applyCell(tr("Font"), CellId::CharFont, QLatin1Char('"') + quoted + QLatin1Char('"'));
    });

    bold_ = new QAction(tr("Bold"), this);
    italic_ = new QAction(tr("Italic"), this);
    for (QAction* a : {bold_, italic_}) {
        a->setCheckable(true);
        QFont f = a->font();
        // Each action's own font shows the style it toggles.
        f.setBold(a == bold_);
        f.setItalic(a == italic_);
        a->setFont(f);
    }
    bold_->setIconText(tr("B", "bold button"));
    italic_->setIconText(tr("I", "italic button"));
    connect(bold_, &QAction::triggered, this, [this](bool on) {
        // triggered passes the new checked state, written as 1 or 0.
        applyCell(tr("Bold"), CellId::CharBold, on ? QStringLiteral("1") : QStringLiteral("0"), on ? 1 : 0);
    });
    connect(italic_, &QAction::triggered, this, [this](bool on) {
        applyCell(tr("Italic"), CellId::CharItalic, on ? QStringLiteral("1") : QStringLiteral("0"), on ? 1 : 0);
    });

    addWidget(fillColour_);
    addWidget(lineColour_);
    addWidget(lineWeight_);
    addWidget(linePattern_);
    addWidget(beginArrow_);
    addWidget(endArrow_);
    addSeparator();
    addWidget(textColour_);
    addWidget(font_);
    addWidget(size_);
    addAction(bold_);
    addAction(italic_);

    copyFormat_ = new QAction(tr("&Copy format"), this);
    copyFormat_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    pasteFormat_ = new QAction(tr("&Paste format"), this);
    pasteFormat_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    setDefault_ = new QAction(tr("Set as &default style"), this);
    setDefault_->setToolTip(tr("New shapes drawn with the tools take the selected shape's style"));
    connect(copyFormat_, &QAction::triggered, this, &FormatBar::copyFormat);
    connect(pasteFormat_, &QAction::triggered, this, &FormatBar::pasteFormat);
    connect(setDefault_, &QAction::triggered, this, &FormatBar::setAsDefault);

    connect(&doc_, &model::Document::selectionChanged, this, &FormatBar::schedule);
    connect(&doc_, &model::Document::activePageChanged, this, &FormatBar::schedule);
    connect(&doc_, &model::Document::contentReset, this, &FormatBar::schedule);
    // Only changes to a selected shape on the active page matter to what the bar shows.
    connect(&doc_, &model::Document::shapeChanged, this, [this](int pageId, int shapeId) {
        if (pageId == doc_.activePageId() && doc_.selection().contains(shapeId))
            schedule();
    });
    // The first refresh sets what the controls show and enable before any document signal arrives.
    refresh();
}

void FormatBar::schedule()
{
    // Restarting an active timer would only delay it; one pending refresh covers every change.
    if (!timer_.isActive())
        timer_.start();
}

QList<int> FormatBar::selectedIds(bool linesOnly) const
{
    QList<int> ids;
    const model::Page& page = doc_.activePage();
    // A group draws nothing of its own: its format is its members'.
    const auto add = [&](const model::Shape& s) {
        // Groups are skipped; with linesOnly, only 1-D shapes are kept.
        if (!s.isGroup() && (!linesOnly || s.oneD))
            ids.append(s.id);
    };
    for (const int id : doc_.selection()) {
        const model::Shape* s = page.byId(id);
        // Selected IDs missing from the active page are skipped.
        if (!s)
            continue;
        if (!s->isGroup()) {
            add(*s);
            continue;
        }
        // A selected group contributes its descendants that are found on the page.
        for (const int member : model::descendantsOf(page, *s))
            if (const model::Shape* m = page.byId(member))
                add(*m);
    }
    return ids;
}

void FormatBar::refresh()
{
    // A refresh called directly cancels a pending one, which would repeat the same work.
    timer_.stop();
    const model::Page& page = doc_.activePage();
    std::vector<const model::Shape*> shapes;
    for (const int id : selectedIds(false))
        shapes.push_back(page.byId(id));
    bool anyLine = false;
    for (const model::Shape* s : shapes)
        anyLine = anyLine || s->oneD;
    // For each cell, the first shape's value is taken and any different value clears it; once
    // cleared it stays cleared. Example: fills 0xFF0000, 0xFF0000 and 0x00FF00 give nullopt. With
    // no shapes, or no lines for an arrow cell, the value stays nullopt and the control shows
    // "differ".
    for (int c = 0; c < model::kCellCount; ++c) {
        std::optional<double> common;
        bool first = true;
        const bool lineEnd = CellId(c) == CellId::BeginArrow || CellId(c) == CellId::EndArrow;
        for (const model::Shape* s : shapes) {
            if (lineEnd && !s->oneD)
                continue; // only lines show their ends
            const double v = s->value(CellId(c));
            if (first)
                common = v;
            else if (common && *common != v)
                common.reset();
            first = false;
        }
        shown_[c] = common;
    }
    family_.reset();
    // The first family is kept unless a later shape differs, and the loop stops at the first
    // difference.
    for (size_t i = 0; i < shapes.size(); ++i) {
        const QString f = shapes[i]->textValue(CellId::CharFont);
        if (i == 0) {
            family_ = f;
        } else if (family_ && *family_ != f) {
            family_.reset();
            break;
        }
    }
    // The font cell's value is always 0: its family tells whether the shapes differ.
    if (!family_)
        shown_[int(CellId::CharFont)].reset();

    const auto colour = [this](CellId c) -> std::optional<QColor> {
        // The cell holds the RGB number; QColor built from a QRgb is opaque whatever the top byte
        // holds.
        if (const auto& v = shown_[int(c)])
            return QColor(QRgb(quint32(*v)));
        return std::nullopt;
    };
    fillColour_->setColour(colour(CellId::FillColor));
    lineColour_->setColour(colour(CellId::LineColor));
    textColour_->setColour(colour(CellId::CharColor));
    showPoints(lineWeight_, CellId::LineWeight);
    showPoints(size_, CellId::CharSize);
    showCombo(linePattern_, CellId::LinePattern);
    showCombo(beginArrow_, CellId::BeginArrow);
    showCombo(endArrow_, CellId::EndArrow);
    {
        // The blocker keeps the font box's change signals quiet while refresh sets it.
        const QSignalBlocker block(font_);
        if (family_) {
            // "" is the host's own font: the family the window shows.
            font_->setCurrentFont(QFont(family_->isEmpty() ? QFont().family() : *family_));
            font_->setEditText(family_->isEmpty() ? QFont().family() : *family_);
        } else {
            // Index -1 with empty text is the "differ" state.
            font_->setCurrentIndex(-1);
            font_->setEditText(QString());
        }
    }
    const auto showToggle = [this](QAction* a, CellId c, const QString& name) {
        const auto& v = shown_[int(c)];
        a->setChecked(v && *v != 0);
        // Where the shapes differ, the tool tip says so and the action shows unchecked.
        a->setToolTip(v ? name : tr("%1 (the shapes differ)").arg(name));
    };
    showToggle(bold_, CellId::CharBold, tr("Bold"));
    showToggle(italic_, CellId::CharItalic, tr("Italic"));

    const bool any = !shapes.empty();
    for (QWidget* w : std::initializer_list<QWidget*>{fillColour_, lineColour_, textColour_, lineWeight_,
                                                      linePattern_, font_, size_})
        w->setEnabled(any);
    bold_->setEnabled(any);
    italic_->setEnabled(any);
    // The arrow boxes are enabled only when some target shape is a line.
    beginArrow_->setEnabled(anyLine);
    endArrow_->setEnabled(anyLine);
    copyFormat_->setEnabled(any);
    setDefault_->setEnabled(any);
    // Paste needs both a selection and a copied format.
    pasteFormat_->setEnabled(any && !copied_.isEmpty());
}

void FormatBar::showCombo(QComboBox* combo, CellId cell)
{
    const auto& v = shown_[int(cell)];
    // A mixed value, or one outside the list, gives index -1. Example: a pattern value of 7 with
    // six entries shows nothing.
    const int index = v && *v >= 0 && *v < combo->count() ? int(*v) : -1;
    combo->setCurrentIndex(index);
}

void FormatBar::showPoints(QComboBox* combo, CellId cell)
{
    const auto& v = shown_[int(cell)];
    const QSignalBlocker block(combo);
    // An exact match selects the item; any other value still shows in the edit text. Example: a
    // weight that reads 0.6 is shown with index -1.
    const QString text = v ? pointsText(*v) : QString();
    const int index = combo->findText(text);
    combo->setCurrentIndex(index);
    combo->setEditText(text);
}

void FormatBar::apply(const QString& text, const model::ShapeFormat& format, bool linesOnly)
{
    const QList<int> ids = selectedIds(linesOnly);
    // With no target shapes nothing is written and nothing is refreshed.
    if (ids.isEmpty())
        return;
    try {
        // Every target shape is written by one formatShapes call.
        doc_.formatShapes(doc_.activePageId(), ids, format, text);
    } catch (const model::Error& e) {
        emit message(tr("%1: nothing was changed: %2").arg(text, e.message()));
    }
    // This runs after a refusal too, so a control left showing the refused choice shows the
    // shapes' values again.
    refresh(); // a refused choice shows the shapes' values again
}

void FormatBar::applyCell(const QString& text, CellId cell, const QString& formula, std::optional<double> exact,
                          bool linesOnly)
{
    // One cell entry and nothing in the ShapeFormat's other two members.
    apply(text, model::ShapeFormat{{{cell, formula, exact}}, {}, {}}, linesOnly);
}

void FormatBar::applyColour(const QString& text, CellId cell, const QColor& colour)
{
    // The alpha byte is dropped: opaque red, 0xFFFF0000, becomes 0xFF0000.
    const double value = double(colour.rgb() & 0xFFFFFF);
    model::ShapeFormat format{{{cell, model::colourText(value, doc_.syntax().list), value}}, {}, {}};
    // A colour chosen for a fill or a line that has none shows it.
    if (cell == CellId::FillColor)
        format.cells.push_back({CellId::FillPattern, QStringLiteral("1"), 1});
    else if (cell == CellId::LineColor && shown_[int(CellId::LinePattern)] == 0.0)
        format.cells.push_back({CellId::LinePattern, QStringLiteral("1"), 1});
    // With a fill colour, the fill pattern is always set to 1. With a line colour, the pattern is
    // set to 1 only when the shown pattern is 0; a mixed pattern is nullopt, so it is left as it
    // is.
    apply(text, format);
}

void FormatBar::applyPoints(const QString& text, CellId cell, const QString& typed)
{
    QString number = typed.trimmed();
    if (number.endsWith(QLatin1String("pt")))
        number = number.chopped(2).trimmed();
    bool ok = false;
    const double points = QLocale().toDouble(number, &ok);
    // Non-numbers, infinities, zero, negatives and anything above 1000 are refused, and the
    // refresh puts the shapes' value back in the box. Example: "1.5 pt" reads as 1.5 and is
    // written as the syntax's number for 1.5 followed by " pt".
    if (!ok || !std::isfinite(points) || points <= 0 || points > 1000) {
        emit message(tr("%1: \"%2\" is not a size in points between 0 and 1000").arg(text, typed));
        refresh();
        return;
    }
    applyCell(text, cell, doc_.syntax().number(points) + QStringLiteral(" pt"));
}

void FormatBar::copyFormat()
{
    const QList<int> ids = selectedIds(false);
    if (ids.isEmpty())
        return;
    // The source is the first target shape, so for a selected group it is one of its descendants.
    copied_ = model::formatOf(doc_.syntax(), doc_.shape(doc_.activePageId(), ids.first()), true);
    emit message(tr("Format copied from %1").arg(doc_.shape(doc_.activePageId(), ids.first()).name));
    // The refresh enables Paste format now that a format is held.
    refresh();
}

void FormatBar::pasteFormat()
{
    // Nothing happens until a format has been copied.
    if (!copied_.isEmpty())
        apply(tr("Paste format"), copied_);
}

void FormatBar::setAsDefault()
{
    const QList<int> ids = selectedIds(false);
    if (ids.isEmpty())
        return;
    try {
        // The style is taken from the first target shape; a refusal is reported and leaves the
        // default style as it was.
        doc_.setDefaultStyle(model::formatOf(doc_.syntax(), doc_.shape(doc_.activePageId(), ids.first()), false));
        emit message(tr("New shapes now take the style of %1").arg(doc_.shape(doc_.activePageId(), ids.first()).name));
    } catch (const model::Error& e) {
        emit message(tr("The default style was not changed: %1").arg(e.message()));
    }
}
