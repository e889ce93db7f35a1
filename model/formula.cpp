/*
 * Turns formula text into a postfix program and runs it. Formula::parse drives a recursive-descent
 * Parser that appends ops to a Program, records each distinct cell reference with its 1-based
 * position, and tracks the deepest stack the ops will need. The finished Program is held through a
 * shared_ptr to const, so copies of a Formula share one program. evaluate walks the ops once over
 * a value stack sized from maxStack and asks the caller's callback for each reference.
 * references(), referencePosition(), guarded() and text() only read what parsing stored, and a
 * default Formula with no program evaluates to 0.
 */
#include "formula.h"

#include "error.h"
#include "cells.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <numbers>
#include <vector>

namespace model {

// Postfix program: evaluation and reference collection walk it in a loop, so no
// formula the parser accepts can exhaust the stack after parsing.
struct Formula::Program {
    // Number and Ref push one value; Neg, Guard and Sqrt take one; Add to Pow and Atan2 take two;
    // Rgb takes three. Guard leaves its value as it is.
    enum Kind : unsigned char { Number, Ref, Neg, Add, Sub, Mul, Div, Pow, Guard, Sqrt, Atan2, Rgb };
    struct Op {
        Kind kind;
        int ref = 0;       // Ref: index into refNames
        double value = 0;  // Number
    };
    std::vector<Op> ops;
    // The largest count of values on the stack at any point of the ops, found while parsing, so
    // evaluate can size its stack before running.
    int maxStack = 0;
    QStringList refNames;     // distinct, first occurrence first
    // Parallel to refNames: entry k is where refNames[k] first appears, so "Width*Width+Height"
    // gives {1, 13}.
    QList<int> refPositions;  // 1-based position of each name's first occurrence
    // Set only for a quoted formula, whose ops are then a single Number 0.
    std::optional<QString> text; // a text formula: its string, unquoted
};

namespace {

using Program = Formula::Program;

bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// The dot lets cell names such as "Char.Size" read as one identifier, which also makes a number
// followed by ".x" unable to take a unit.
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Recursive descent emitting postfix; `i_` is the 0-based read position. Every
// level of recursion passes through unary(), which bounds the nesting.
class Parser {
public:
    // The parser keeps references to the text, syntax and program, so it must not outlive them;
    // parse() builds and runs it in one expression.
    Parser(const QString& text, const Syntax& syntax, Program& out) : t_(text), s_(syntax), p_(out) {}

    void all()
    {
        // Checked before any parsing, so an over-long text fails at once whatever it holds.
        if (t_.size() > Formula::kMaxLength)
            throw Error(err::BadFormula, Messages::tr("the formula is longer than %1 characters")
                                             .arg(Formula::kMaxLength));
        skip();
        if (end())
            fail(Messages::tr("empty formula"));
        // A leading quote makes the whole formula text; nothing may follow the closing quote
        // except spaces, because the check after it reports anything else as unexpected.
        if (t_.at(i_) == QLatin1Char('"'))
            string();
        else
            expr();
        skip();
        if (!end())
            fail(unexpected());
    }

private:
    // Positions in messages are 1-based; `at` lets a caller point at where a token started rather
    // than where reading stopped.
    [[noreturn]] void fail(const QString& what, int at = -1) const
    {
        throw Error(err::BadFormula,
                    Messages::tr("%1 at position %2").arg(what).arg((at < 0 ? i_ : at) + 1));
    }
    QString unexpected() const
    {
        // Spelled out: lupdate misreads Messages::tr in this function.
        if (end())
            return QCoreApplication::translate("model", "unexpected end of formula");
        return QCoreApplication::translate("model", "unexpected '%1'").arg(t_.at(i_));
    }
    bool end() const { return i_ >= t_.size(); }
    // Past the end this gives a null QChar, which matches no digit, quote or separator, so callers
    // need no separate end test.
    QChar peek(int ahead = 0) const { return i_ + ahead < t_.size() ? t_.at(i_ + ahead) : QChar(); }
    void skip()
    {
        while (!end() && t_.at(i_).isSpace())
            ++i_;
    }
    // Skips spaces before trying, so operators and brackets may have spaces around them.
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
            fail(end() ? unexpected() : Messages::tr("expected '%1' but found '%2'").arg(c, t_.at(i_)));
    }

    // Each op pops its operands and pushes one result; track the deepest stack.
    void push(Program::Kind kind, int operands, double value = 0, int ref = 0)
    {
        // The depth works like the evaluation stack: for "1+2*3" the three numbers reach depth 3,
        // Mul brings it to 2 and Add to 1, so maxStack is 3.
        p_.ops.push_back({kind, ref, value});
        depth_ += 1 - operands;
        p_.maxStack = std::max(p_.maxStack, depth_);
    }

    void expr()
    {
        term();
        for (;;) {
            if (eat(QLatin1Char('+')))
                term(), push(Program::Add, 2);
            else if (eat(QLatin1Char('-')))
                term(), push(Program::Sub, 2);
            else
                return;
        }
    }
    void term()
    {
        unary();
        for (;;) {
            if (eat(QLatin1Char('*')))
                unary(), push(Program::Mul, 2);
            else if (eat(QLatin1Char('/')))
                unary(), push(Program::Div, 2);
            else
                return;
        }
    }
    // Unary minus binds looser than ^: -2^2 = -4.
    void unary()
    {
        skip();
        // Every bracket, sign, exponent and call argument passes back through unary(), so this one
        // counter bounds the recursion: "((1))" reaches nesting 3.
        if (++nesting_ > Formula::kMaxNesting)
            fail(Messages::tr("the formula is nested more than %1 levels deep").arg(Formula::kMaxNesting));
        if (eat(QLatin1Char('-'))) {
            unary();
            push(Program::Neg, 1);
        } else if (eat(QLatin1Char('+'))) {
            unary();
        } else {
            power();
        }
        --nesting_;
    }
    // Right-associative: 2^3^2 = 2^9; the exponent may carry a sign (2^-1).
    void power()
    {
        primary();
        if (eat(QLatin1Char('^'))) {
            unary();
            push(Program::Pow, 2);
        }
    }
    void primary()
    {
        skip();
        if (end())
            fail(unexpected());
        const QChar c = t_.at(i_);
        // A number may start with the decimal separator when a digit follows, so ".5" reads as 0.5
        // in the point syntax.
        if (isDigit(c) || (c == s_.decimal && isDigit(peek(1))))
            return number();
        if (c == QLatin1Char('(')) {
            ++i_;
            expr();
            expect(QLatin1Char(')'));
            return;
        }
        if (isIdentStart(c))
            return identifier();
        fail(unexpected());
    }

    // A whole formula "text", with "" for a quote inside. Text is a formula of its own:
    // no operator or function takes it.
    void string()
    {
        // `start` is the opening quote, so an unclosed text is reported at its first character.
        const int start = i_++;
        QString out;
        for (;;) {
            if (end())
                fail(Messages::tr("the text has no closing '\"'"), start);
            const QChar c = t_.at(i_++);
            if (c == QLatin1Char('"')) {
                // A doubled quote is kept as one quote and reading goes on; any other quote ends
                // the text.
                if (peek() != QLatin1Char('"'))
                    break;
                ++i_;
            }
            out += c;
        }
        p_.text = out;
        // The text's numeric value is 0; pushing a Number keeps the program non-empty and gives
        // evaluate a value to return.
        push(Program::Number, 0, 0);
    }

    void number()
    {
        const int start = i_;
        while (!end() && isDigit(t_.at(i_)))
            ++i_;
        // Only the syntax's decimal separator is accepted here; in a comma syntax "1.5" stops at
        // the dot, which the caller then reports.
        if (!end() && t_.at(i_) == s_.decimal) {
            ++i_;
            while (!end() && isDigit(t_.at(i_)))
                ++i_;
        }
        if (!end() && (t_.at(i_) == QLatin1Char('E') || t_.at(i_) == QLatin1Char('e'))) {
            int j = i_ + 1;
            if (j < t_.size() && (t_.at(j) == QLatin1Char('+') || t_.at(j) == QLatin1Char('-')))
                ++j;
            // An 'E' not followed by digits (after an optional sign) is an error rather than the
            // end of the number, so "2E" and "2e+" both fail.
            if (j >= t_.size() || !isDigit(t_.at(j)))
                fail(Messages::tr("bad exponent"), i_);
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
            fail(Messages::tr("number out of range"), start);

        // Optional unit, possibly after spaces ("12 pt").
        const int afterNumber = i_;
        // A unit counts only when the letters after the number end there: in "3 mm2" the '2'
        // follows, so reading goes back to the number and "mm2" is reported as unexpected.
        skip();
        const int unitStart = i_;
        while (!end() && t_.at(i_).isLetter())
            ++i_;
        const QString unit = t_.mid(unitStart, i_ - unitStart).toLower();
        if (unit.isEmpty() || (!end() && isIdentChar(t_.at(i_)))) {
            i_ = afterNumber;
        } else if (unit == QLatin1String("in") || unit == QLatin1String("rad")) {
        } else if (unit == QLatin1String("mm")) {
            // Lengths are kept in inches and angles in radians: "25.4 mm" gives 1 and "90 deg"
            // gives pi/2.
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
        push(Program::Number, 0, v);
    }

    void identifier()
    {
        const int start = i_;
        while (!end() && isIdentChar(t_.at(i_)))
            ++i_;
        const QString name = t_.mid(start, i_ - start);
        skip();
        // A name directly followed by '(' (spaces allowed) is a function call; otherwise it must
        // name a numeric cell.
        if (!end() && t_.at(i_) == QLatin1Char('('))
            return function(name, start);
        const auto cell = cellIdFromName(name);
        if (!cell)
            fail(Messages::tr("unknown cell '%1'").arg(name), start);
        if (isTextCell(*cell))
            fail(Messages::tr("cell %1 holds text, not a number").arg(name), start);
        // Each name is stored once, so repeated references share one index and keep the position
        // of their first use.
        qsizetype ref = p_.refNames.indexOf(name);
        if (ref < 0) {
            ref = p_.refNames.size();
            p_.refNames.append(name);
            p_.refPositions.append(start + 1);
        }
        push(Program::Ref, 0, 0, int(ref));
    }

    void function(const QString& name, int start)
    {
        // Function names match in any case ("sqrt" and "SQRT"); cell names are passed on as
        // written.
        const QString upper = name.toUpper();
        Program::Kind kind;
        int arity = 1;
        if (upper == QLatin1String("GUARD"))
            kind = Program::Guard;
        else if (upper == QLatin1String("SQRT"))
            kind = Program::Sqrt;
        else if (upper == QLatin1String("ATAN2"))
            kind = Program::Atan2, arity = 2;
        else if (upper == QLatin1String("RGB"))
            kind = Program::Rgb, arity = 3;
        else
            fail(Messages::tr("unknown function '%1'").arg(name), start);
        ++i_; // '('
        expr();
        // Arguments after the first must be separated by the syntax's list character; a missing
        // separator names the expected count.
        for (int a = 1; a < arity; ++a) {
            skip();
            if (end() || t_.at(i_) != s_.list)
                fail(end() ? unexpected()
                           : Messages::tr("%1 expects %2 arguments separated by '%3'").arg(upper).arg(arity).arg(s_.list));
            ++i_;
            expr();
        }
        skip();
        // A separator after the last expected argument means too many arguments, reported before
        // the closing ')' is looked for.
        if (!end() && t_.at(i_) == s_.list)
            fail(Messages::tr("%1 expects %2 argument(s)").arg(upper).arg(arity));
        expect(QLatin1Char(')'));
        push(kind, arity);
    }

    const QString& t_;
    const Syntax& s_;
    Program& p_;
    int i_ = 0;
    int nesting_ = 0;
    int depth_ = 0;
};

} // namespace

Formula Formula::parse(const QString& text, const Syntax& syntax)
{
    auto program = std::make_shared<Program>();
    Parser(text, syntax, *program).all();
    Formula f;
    // all() never returns with no ops, because an empty formula fails, so back() is defined. Only
    // a GUARD call that is the last op, such as "GUARD(1)" or "(GUARD(1))", counts; "GUARD(1)+0"
    // ends in Add.
    f.guarded_ = program->ops.back().kind == Program::Guard;
    f.program_ = std::move(program);
    return f;
}

double Formula::evaluate(const std::function<double(const QString& cellName)>& cell) const
{
    if (!program_)
        return 0.0;
    const Program& p = *program_;
    // Most formulas fit in 32 values and use this array; deeper ones take a vector sized to
    // maxStack.
    double small[32] = {};
    std::vector<double> large;
    double* stack = small;
    if (p.maxStack > 32) {
        large.resize(size_t(p.maxStack));
        stack = large.data();
    }
    int top = 0; // number of values on the stack
    for (const Program::Op& op : p.ops) {
        switch (op.kind) {
        case Program::Number: stack[top++] = op.value; break;
        // The callback is asked once per Ref op, so a cell referenced twice is resolved twice; an
        // exception from it leaves evaluate.
        case Program::Ref: stack[top++] = cell(p.refNames.at(op.ref)); break;
        case Program::Neg: stack[top - 1] = -stack[top - 1]; break;
        case Program::Guard: break;
        case Program::Sqrt: stack[top - 1] = std::sqrt(stack[top - 1]); break;
        case Program::Rgb: {
            // After this, stack[top-1] is the first argument and the next two slots hold the
            // others.
            top -= 2;
            double colour = 0;
            for (int k = 0; k < 3; ++k) {
                const double part = std::round(stack[top - 1 + k]);
                if (!(part >= 0 && part <= 255)) // NaN too
                    throw Error(err::BadValue, Messages::tr("RGB takes numbers from 0 to 255, not %1")
                                                   .arg(QString::number(stack[top - 1 + k], 'g', 6)));
                // Each part is rounded and packed as a base-256 digit: RGB(255, 0, 0) gives
                // 255*65536 = 16711680.
                colour = colour * 256 + part;
            }
            stack[top - 1] = colour;
            break;
        }
        // The remaining kinds take two operands: b is popped and the result replaces a, the value
        // below it.
        default: {
            const double b = stack[--top];
            double& a = stack[top - 1];
            switch (op.kind) {
            case Program::Add: a = a + b; break;
            case Program::Sub: a = a - b; break;
            case Program::Mul: a = a * b; break;
            case Program::Div: a = a / b; break;
            case Program::Pow: a = std::pow(a, b); break;
            case Program::Atan2: a = std::atan2(a, b); break;
            default: break;
            }
        }
        }
    }
    // A well-formed program leaves exactly one value, which sits at index 0.
    return stack[0];
}

QStringList Formula::references() const
{
    return program_ ? program_->refNames : QStringList();
}

int Formula::referencePosition(const QString& cellName) const
{
    if (!program_)
        return 0;
    const qsizetype i = program_->refNames.indexOf(cellName);
    // Names are matched exactly as written; a name the formula does not read gives 0.
    return i < 0 ? 0 : program_->refPositions.at(i);
}

bool Formula::guarded() const
{
    return guarded_;
}

const std::optional<QString>& Formula::text() const
{
    // A static empty value lets text() return a reference even when there is no program.
    static const std::optional<QString> none;
    return program_ ? program_->text : none;
}

} // namespace model
