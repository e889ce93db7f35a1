#include "formula.h"

#include "error.h"
#include "shape.h"

#include <cmath>
#include <numbers>

namespace model {

struct Formula::Node {
    enum Kind { Number, Ref, Neg, Add, Sub, Mul, Div, Pow, Guard, Sqrt, Atan2 };
    Kind kind = Number;
    double value = 0;
    QString name; // Ref
    int pos = 0;  // 1-based position of a Ref
    std::shared_ptr<const Node> a, b;
};

namespace {

using NodeP = std::shared_ptr<const Formula::Node>;
using Node = Formula::Node;

NodeP make(Node::Kind kind, NodeP a = {}, NodeP b = {})
{
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
}

bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Recursive descent; `i_` is the 0-based read position.
class Parser {
public:
    Parser(const QString& text, const Syntax& syntax) : t_(text), s_(syntax) {}

    NodeP all()
    {
        skip();
        if (end())
            fail(QStringLiteral("empty formula"));
        NodeP n = expr();
        skip();
        if (!end())
            fail(unexpected());
        return n;
    }

private:
    [[noreturn]] void fail(const QString& what, int at = -1) const
    {
        throw Error(err::BadFormula,
                    QStringLiteral("%1 at position %2").arg(what).arg((at < 0 ? i_ : at) + 1));
    }
    QString unexpected() const
    {
        return end() ? QStringLiteral("unexpected end of formula")
                     : QStringLiteral("unexpected '%1'").arg(t_.at(i_));
    }
    bool end() const { return i_ >= t_.size(); }
    QChar peek(int ahead = 0) const { return i_ + ahead < t_.size() ? t_.at(i_ + ahead) : QChar(); }
    void skip()
    {
        while (!end() && t_.at(i_).isSpace())
            ++i_;
    }
    bool eat(QChar c)
    {
        skip();
        if (!end() && t_.at(i_) == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(QChar c)
    {
        if (!eat(c))
            fail(end() ? unexpected() : QStringLiteral("expected '%1' but found '%2'").arg(c, t_.at(i_)));
    }

    NodeP expr()
    {
        NodeP n = term();
        for (;;) {
            if (eat(QLatin1Char('+')))
                n = make(Node::Add, n, term());
            else if (eat(QLatin1Char('-')))
                n = make(Node::Sub, n, term());
            else
                return n;
        }
    }
    NodeP term()
    {
        NodeP n = unary();
        for (;;) {
            if (eat(QLatin1Char('*')))
                n = make(Node::Mul, n, unary());
            else if (eat(QLatin1Char('/')))
                n = make(Node::Div, n, unary());
            else
                return n;
        }
    }
    // Unary minus binds looser than ^: -2^2 = -4.
    NodeP unary()
    {
        if (eat(QLatin1Char('-')))
            return make(Node::Neg, unary());
        if (eat(QLatin1Char('+')))
            return unary();
        return power();
    }
    // Right-associative: 2^3^2 = 2^9; the exponent may carry a sign (2^-1).
    NodeP power()
    {
        NodeP base = primary();
        if (eat(QLatin1Char('^')))
            return make(Node::Pow, base, unary());
        return base;
    }
    NodeP primary()
    {
        skip();
        if (end())
            fail(unexpected());
        const QChar c = t_.at(i_);
        if (isDigit(c) || (c == s_.decimal && isDigit(peek(1))))
            return number();
        if (c == QLatin1Char('(')) {
            ++i_;
            NodeP n = expr();
            expect(QLatin1Char(')'));
            return n;
        }
        if (isIdentStart(c))
            return identifier();
        fail(unexpected());
    }

    NodeP number()
    {
        const int start = i_;
        while (!end() && isDigit(t_.at(i_)))
            ++i_;
        if (!end() && t_.at(i_) == s_.decimal) {
            ++i_;
            while (!end() && isDigit(t_.at(i_)))
                ++i_;
        }
        if (!end() && (t_.at(i_) == QLatin1Char('E') || t_.at(i_) == QLatin1Char('e'))) {
            int j = i_ + 1;
            if (j < t_.size() && (t_.at(j) == QLatin1Char('+') || t_.at(j) == QLatin1Char('-')))
                ++j;
            if (j >= t_.size() || !isDigit(t_.at(j)))
                fail(QStringLiteral("bad exponent"), i_);
            i_ = j;
            while (!end() && isDigit(t_.at(i_)))
                ++i_;
        }
        QString digits = t_.mid(start, i_ - start);
        if (s_.decimal != QLatin1Char('.'))
            digits.replace(s_.decimal, QLatin1Char('.'));
        bool ok = false;
        double v = digits.toDouble(&ok); // C locale
        if (!ok || !std::isfinite(v))
            fail(QStringLiteral("number out of range"), start);

        // Optional unit, possibly after spaces ("12 pt").
        const int afterNumber = i_;
        skip();
        const int unitStart = i_;
        while (!end() && t_.at(i_).isLetter())
            ++i_;
        const QString unit = t_.mid(unitStart, i_ - unitStart).toLower();
        if (unit.isEmpty() || (!end() && isIdentChar(t_.at(i_)))) {
            i_ = afterNumber;
        } else if (unit == QLatin1String("in") || unit == QLatin1String("rad")) {
        } else if (unit == QLatin1String("mm")) {
            v /= 25.4;
        } else if (unit == QLatin1String("cm")) {
            v /= 2.54;
        } else if (unit == QLatin1String("pt")) {
            v /= 72;
        } else if (unit == QLatin1String("deg")) {
            v *= std::numbers::pi / 180;
        } else {
            i_ = afterNumber; // not a unit: the caller reports what follows
        }
        auto n = std::make_shared<Node>();
        n->kind = Node::Number;
        n->value = v;
        return n;
    }

    NodeP identifier()
    {
        const int start = i_;
        while (!end() && isIdentChar(t_.at(i_)))
            ++i_;
        const QString name = t_.mid(start, i_ - start);
        skip();
        if (!end() && t_.at(i_) == QLatin1Char('('))
            return function(name, start);
        if (!cellIdFromName(name))
            fail(QStringLiteral("unknown cell '%1'").arg(name), start);
        auto n = std::make_shared<Node>();
        n->kind = Node::Ref;
        n->name = name;
        n->pos = start + 1;
        return n;
    }

    NodeP function(const QString& name, int start)
    {
        const QString upper = name.toUpper();
        Node::Kind kind;
        int arity = 1;
        if (upper == QLatin1String("GUARD"))
            kind = Node::Guard;
        else if (upper == QLatin1String("SQRT"))
            kind = Node::Sqrt;
        else if (upper == QLatin1String("ATAN2"))
            kind = Node::Atan2, arity = 2;
        else
            fail(QStringLiteral("unknown function '%1'").arg(name), start);
        ++i_; // '('
        NodeP a = expr();
        NodeP b;
        if (arity == 2) {
            skip();
            if (end() || t_.at(i_) != s_.list)
                fail(end() ? unexpected()
                           : QStringLiteral("%1 expects 2 arguments separated by '%2'").arg(upper, s_.list));
            ++i_;
            b = expr();
        }
        skip();
        if (!end() && t_.at(i_) == s_.list)
            fail(QStringLiteral("%1 expects %2 argument(s)").arg(upper).arg(arity));
        expect(QLatin1Char(')'));
        return make(kind, a, b);
    }

    const QString& t_;
    const Syntax& s_;
    int i_ = 0;
};

double eval(const Node& n, const std::function<double(const QString&)>& cell)
{
    switch (n.kind) {
    case Node::Number: return n.value;
    case Node::Ref: return cell(n.name);
    case Node::Neg: return -eval(*n.a, cell);
    case Node::Add: return eval(*n.a, cell) + eval(*n.b, cell);
    case Node::Sub: return eval(*n.a, cell) - eval(*n.b, cell);
    case Node::Mul: return eval(*n.a, cell) * eval(*n.b, cell);
    case Node::Div: return eval(*n.a, cell) / eval(*n.b, cell);
    case Node::Pow: return std::pow(eval(*n.a, cell), eval(*n.b, cell));
    case Node::Guard: return eval(*n.a, cell);
    case Node::Sqrt: return std::sqrt(eval(*n.a, cell));
    case Node::Atan2: return std::atan2(eval(*n.a, cell), eval(*n.b, cell));
    }
    return 0;
}

void collect(const Node& n, QStringList& names, QList<int>* positions)
{
    if (n.kind == Node::Ref) {
        if (!names.contains(n.name)) {
            names.append(n.name);
            if (positions)
                positions->append(n.pos);
        }
        return;
    }
    if (n.a)
        collect(*n.a, names, positions);
    if (n.b)
        collect(*n.b, names, positions);
}

} // namespace

Formula Formula::parse(const QString& text, const Syntax& syntax)
{
    Formula f;
    f.root_ = Parser(text, syntax).all();
    f.guarded_ = f.root_->kind == Node::Guard;
    return f;
}

double Formula::evaluate(const std::function<double(const QString& cellName)>& cell) const
{
    return root_ ? eval(*root_, cell) : 0.0;
}

QStringList Formula::references() const
{
    QStringList names;
    if (root_)
        collect(*root_, names, nullptr);
    return names;
}

int Formula::referencePosition(const QString& cellName) const
{
    QStringList names;
    QList<int> positions;
    if (root_)
        collect(*root_, names, &positions); // left to right, first occurrence wins
    const int i = names.indexOf(cellName);
    return i < 0 ? 0 : positions.at(i);
}

bool Formula::guarded() const
{
    return guarded_;
}

} // namespace model
