#pragma once
#include "syntax.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace model {

// A parsed cell formula. Grammar: numbers in the local syntax with an optional unit
// (mm, cm, in, pt, deg, rad), unary minus, + - * / ^, parentheses, references to the
// shape's own cells by name, GUARD(x), SQRT(x), ATAN2(y, x), RGB(r, g, b) (0-255 each,
// rounded; the colour 0xRRGGBB). A whole formula may instead be a quoted text
// ("DejaVu Serif", "" for a quote inside): its value is 0.
//
// Length and nesting are bounded so that a formula from a client or a file can
// neither exhaust the stack nor take unbounded time or memory.
class Formula {
public:
    struct Program;
    static constexpr int kMaxLength = 4096;  // characters
    static constexpr int kMaxNesting = 100;  // parentheses, signs, exponents and calls

    // Throws Error(BadFormula) naming the 1-based character position (or the length
    // limit).
    static Formula parse(const QString& text, const Syntax& syntax);

    // Value in internal units; `cell` resolves a reference (it may throw).
    double evaluate(const std::function<double(const QString& cellName)>& cell) const;

    // Names of the cells the formula reads, as written (no duplicates).
    QStringList references() const;

    // 1-based position of the first reference to `cellName`, 0 when there is none.
    int referencePosition(const QString& cellName) const;

    // True when the whole formula is GUARD(...): plain Formula writes are refused.
    bool guarded() const;

    // The text of a text formula, unquoted; nullopt for a number formula.
    const std::optional<QString>& text() const;

private:
    std::shared_ptr<const Program> program_;
    bool guarded_ = false;
};

} // namespace model
