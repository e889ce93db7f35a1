#pragma once
#include "link.h"

#include <QString>
#include <memory>

// The host's object model as the add-on sees it: Application, Page, Shapes, Shape,
// Cell, Window, Selection. These are light references, not host objects: a Shape is
// "the shape named X on the active page" or "the primary item of the active window's
// selection", resolved by the host each time it is used. Writes may be queued (see
// Link); reads wait for their value. Any operation can throw HostError.
namespace host {

constexpr int selSelect = 2;

template <class T>
class Pending {
public:
    Pending() = default;
    Pending(Link* link, CallHandle handle) : link_(link), handle_(std::move(handle)) {}
    T get() const { return qvariant_cast<T>(link_->wait(handle_)); }
    bool ready() const { return handle_ && handle_->status == CallState::Done; }
    bool failed() const { return handle_ && (handle_->status == CallState::Failed || handle_->status == CallState::Skipped); }
    const CallHandle& handle() const { return handle_; }

private:
    Link* link_ = nullptr;
    CallHandle handle_;
};

class Cell {
public:
    Cell(Link* link, int page, QString ref, QString cell)
        : link_(link), page_(page), ref_(std::move(ref)), cell_(std::move(cell)) {}
    double ResultIU() const;
    void setResultIU(double value) const;
    QString Formula() const;
    void setFormula(const QString& text) const;
    void setFormulaForce(const QString& text) const;
    // FormulaForce of formulaNumber(value, decimal) (numbertext.h); `value` finite.
    void setFormulaForceNumber(double value, QChar decimal) const;
    // FormulaForce of the plain number text of this cell's value plus `addend`, as the
    // host works it out (15 significant digits, `decimal` as the decimal separator).
    void setFormulaForceSum(double addend, QChar decimal) const;

private:
    Link* link_;
    int page_;
    QString ref_, cell_;
};

class Shape {
public:
    Shape(Link* link, int page, QString ref) : link_(link), page_(page), ref_(std::move(ref)) {}
    host::Cell Cells(const QString& name) const { return {link_, page_, ref_, name}; }
    QString Name() const;
    int ID() const;
    Pending<int> IDLater() const;     // the ID without waiting for it now
    short OneD() const;               // -1 true, 0 false
    Pending<int> Duplicate() const;   // the copy becomes the only selected shape
    QString Text() const;
    void setText(const QString& text) const;
    void setFillStyle(const QString& style) const;
    void setLineStyle(const QString& style) const;
    void Delete(OnError onError = OnError::Stop) const;

    int pageSelector() const { return page_; }
    const QString& ref() const { return ref_; }

private:
    Link* link_;
    int page_;
    QString ref_;
};

class Shapes {
public:
    Shapes(Link* link, int page) : link_(link), page_(page) {}
    host::Shape Item(const QString& name) const { return {link_, page_, QStringLiteral("name:") + name}; }
    host::Shape ItemFromID(int id) const { return {link_, page_, QStringLiteral("id:") + QString::number(id)}; }
    int Count() const;

private:
    Link* link_;
    int page_;
};

class Page {
public:
    Page(Link* link, int page) : link_(link), page_(page) {}
    host::Shapes Shapes() const { return {link_, page_}; }
    // Draws a 2-D rectangle; the result names the new shape by its ID.
    host::Shape DrawRectangle(double x1, double y1, double x2, double y2) const;
    // Draws a text shape centred on (x, y) that grows with its text, no margins, no
    // fill, no line; only where the link drawsTextShapes().
    host::Shape DrawText(double x, double y, const QString& text) const;
    int ID() const;
    QString Name() const;

private:
    Link* link_;
    int page_; // 0: whichever page is active when a call runs
};

class Selection {
public:
    explicit Selection(Link* link) : link_(link) {}
    int Count() const;
    host::Shape PrimaryItem() const { return {link_, 0, QStringLiteral("primary")}; }

private:
    Link* link_;
};

class Window {
public:
    explicit Window(Link* link) : link_(link) {}
    host::Selection Selection() const { return host::Selection(link_); }
    void Select(const host::Shape& shape, int flags) const;
    void DeselectAll() const;

private:
    Link* link_;
};

class Application {
public:
    explicit Application(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    host::Page ActivePage() const { return {link_.get(), 0}; }
    host::Page PageByID(int pageId) const { return {link_.get(), pageId}; }
    host::Window ActiveWindow() const { return host::Window(link_.get()); }

    // Stops the sequence with HostError("PageChanged") unless the page is still active.
    void CheckActivePage(int pageId) const;

    // The identity of the drawing the host holds now (changes on New, Open and in
    // every new host process).
    QString DocumentId() const;

    // One undo step of the host for everything between begin and end. The handle
    // tells whether the scope was opened.
    CallHandle BeginUndoScope(const QString& text) const;
    void EndUndoScope() const;

    // The native id of the host's main window (an X11 window id), 0 where it has none
    // that this process could use. Waits for the answer.
    quint64 WindowId() const;
    // Tells the host that the person is picking a shape for the add-on, with this many
    // seconds left, or that the pick is over. Only queued: they go with the next call
    // that is sent, and their failure is nobody's concern (a host without the hint
    // still picks).
    void ShowPickHint(int secondsLeft) const;
    void ClearPickHint() const;

    void flush() const { link_->flush(); }
    Link& link() const { return *link_; }
    const std::shared_ptr<Link>& linkPtr() const { return link_; }

private:
    std::shared_ptr<Link> link_;
};

} // namespace host
