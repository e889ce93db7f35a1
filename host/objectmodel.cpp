/*
 * Turns each object-model operation into a named host call on the link, whose arguments start with
 * a selector: the page ID, then for shapes and cells the shape reference, then for cells the cell
 * name. Reads queue the call and block on link_->wait for its value. Writes only queue, so they
 * reach the host with a later batch, and a refusal surfaces at a later wait or flush. A page of 0
 * means whichever page is active when the call runs. The drawing methods turn that 0 into a
 * concrete ID first, so the Shape they return stays on the page it was drawn on.
 */
#include "objectmodel.h"

namespace host {

namespace {
// Page and reference, the start of every shape-level call; cell calls append the cell name after
// these two.
QVariantList shapeArgs(int page, const QString& ref) { return {page, ref}; }
} // namespace

double Cell::ResultIU() const
{
    return link_->wait(link_->queue(QStringLiteral("ResultIU"), {page_, ref_, cell_})).toDouble();
}

void Cell::setResultIU(double value) const
{
    // Only queued and nothing is awaited, so a refused value shows up at the next wait or flush,
    // not here.
    link_->queue(QStringLiteral("SetResultIU"), {page_, ref_, cell_, value});
}

QString Cell::Formula() const
{
    return link_->wait(link_->queue(QStringLiteral("Formula"), {page_, ref_, cell_})).toString();
}

void Cell::setFormula(const QString& text) const
{
    link_->queue(QStringLiteral("SetFormula"), {page_, ref_, cell_, text});
}

void Cell::setFormulaForce(const QString& text) const
{
    link_->queue(QStringLiteral("SetFormulaForce"), {page_, ref_, cell_, text});
}

void Cell::setFormulaForceNumber(double value, QChar decimal) const
{
    // The link builds this call itself, so the number text follows formulaNumber with the given
    // separator rather than any formatting of the caller's.
    link_->queueSetNumber(page_, ref_, cell_, value, decimal);
}

void Cell::setFormulaForceSum(double addend, QChar decimal) const
{
    // No read of the current value happens here; the sum is formed from the cell's value when the
    // call runs, so it costs no round trip.
    link_->queueSetNumberSum(page_, ref_, cell_, addend, decimal);
}

QString Shape::Name() const
{
    return link_->wait(link_->queue(QStringLiteral("Name"), shapeArgs(page_, ref_))).toString();
}

// The same call as IDLater(), read at once; get() blocks until the host answers.
int Shape::ID() const { return IDLater().get(); }

Pending<int> Shape::IDLater() const
{
    return {link_, link_->queue(QStringLiteral("ID"), shapeArgs(page_, ref_))};
}

short Shape::OneD() const
{
    // The host answers -1 for a 1-D shape and 0 for any other; the int is narrowed to short.
    return static_cast<short>(link_->wait(link_->queue(QStringLiteral("OneD"), shapeArgs(page_, ref_))).toInt());
}

Pending<int> Shape::Duplicate() const
{
    // A Pending lets the caller queue more work before reading the copy's ID.
    return {link_, link_->queueDuplicate(page_, ref_)};
}

QString Shape::Text() const
{
    return link_->wait(link_->queue(QStringLiteral("Text"), shapeArgs(page_, ref_))).toString();
}

void Shape::setText(const QString& text) const
{
    link_->queue(QStringLiteral("SetText"), {page_, ref_, text});
}

void Shape::setFillStyle(const QString& style) const
{
    link_->queue(QStringLiteral("SetFillStyle"), {page_, ref_, style});
}

void Shape::setLineStyle(const QString& style) const
{
    link_->queue(QStringLiteral("SetLineStyle"), {page_, ref_, style});
}

void Shape::Delete(OnError onError) const
{
    // With Continue the call goes through link_->call in that mode, so a missing shape is recorded
    // on its handle and later calls still run; otherwise it is a plain queued call whose failure
    // stops the calls after it.
    if (onError == OnError::Continue)
        link_->call(QStringLiteral("Delete"), shapeArgs(page_, ref_), onError);
    else
        link_->queue(QStringLiteral("Delete"), shapeArgs(page_, ref_));
}

int Shapes::Count() const
{
    return link_->wait(link_->queue(QStringLiteral("ShapeCount"), {page_})).toInt();
}

host::Shape Page::DrawRectangle(double x1, double y1, double x2, double y2) const
{
    // Bind the result to the page it was drawn on, so a later page switch cannot
    // redirect writes meant for it.
    const int pageId = page_ != 0 ? page_ : ID();
    // Waited for at once, because the returned Shape names the new shape by this ID.
    const int id = link_->wait(link_->queue(QStringLiteral("DrawRectangle"), {pageId, x1, y1, x2, y2})).toInt();
    // The same "id:N" form that Shapes::ItemFromID builds.
    return {link_, pageId, QStringLiteral("id:") + QString::number(id)};
}

host::Shape Page::DrawText(double x, double y, const QString& text) const
{
    const int pageId = page_ != 0 ? page_ : ID();
    // The host takes the text before the coordinates, unlike the argument order of this method.
    const int id = link_->wait(link_->queue(QStringLiteral("DrawText"), {pageId, text, x, y})).toInt();
    return {link_, pageId, QStringLiteral("id:") + QString::number(id)};
}

int Page::ID() const
{
    // A bound page needs no round trip.
    if (page_ != 0)
        return page_;
    // Unbound: asks which page is active now, so two calls may give different IDs if the page
    // changes between them.
    return link_->wait(link_->queue(QStringLiteral("ActivePage"), {})).toInt();
}

QString Page::Name() const
{
    // Pages answers a list of [id, name] pairs; an entry without exactly two items is skipped.
    const QVariantList pages = link_->wait(link_->queue(QStringLiteral("Pages"), {})).toList();
    const int id = ID();
    for (const QVariant& p : pages) {
        const QVariantList entry = p.toList();
        if (entry.size() == 2 && entry[0].toInt() == id)
            return entry[1].toString();
    }
    // Reached when no pair has this ID, for instance a page removed between the two calls.
    throw HostError(QStringLiteral("NoSuchPage"), QStringLiteral("no page with ID %1").arg(id));
}

int Selection::Count() const
{
    return link_->wait(link_->queue(QStringLiteral("SelectionCount"), {})).toInt();
}

void Window::Select(const host::Shape& shape, int flags) const
{
    // pageSelector() may be 0 (the active page) for shapes that come from Selection or ActivePage.
    link_->queue(QStringLiteral("Select"), {shape.pageSelector(), shape.ref(), flags});
}

void Window::DeselectAll() const
{
    link_->queueDeselectAll();
}

void Application::CheckActivePage(int pageId) const
{
    link_->queueCheckActivePage(pageId);
}

QString Application::DocumentId() const
{
    return link_->wait(link_->queue(QStringLiteral("DocumentId"), {})).toString();
}

CallHandle Application::BeginUndoScope(const QString& text) const
{
    // The handle goes back to the caller, who can check later whether the scope opened without
    // waiting now.
    return link_->queue(QStringLiteral("BeginUndoScope"), {text});
}

void Application::EndUndoScope() const
{
    link_->queue(QStringLiteral("EndUndoScope"), {});
}

quint64 Application::WindowId() const
{
    const QVariant id = link_->wait(link_->call(QStringLiteral("WindowId"), {}));
    // Anything that cannot be read as a quint64 is taken as no usable window, the same 0.
    return id.canConvert<quint64>() ? id.value<quint64>() : 0;
}

void Application::ShowPickHint(int secondsLeft) const
{
    // OnError::Continue, so a host that refuses the hint does not stop the calls queued after it.
    link_->call(QStringLiteral("ShowPickHint"), {secondsLeft}, OnError::Continue);
}

void Application::ClearPickHint() const
{
    link_->call(QStringLiteral("ClearPickHint"), {}, OnError::Continue);
}

} // namespace host
