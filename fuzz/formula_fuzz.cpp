// Formula parser: any text either parses or is refused with BadFormula; what parses
// evaluates, names only real cells, and reads the same after its separators are
// translated to the other syntax (as a file written under one locale and read under
// another).
#include "model/error.h"
#include "model/fileformat.h"
#include "model/formula.h"
#include "model/shape.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace model;

namespace {

double cellValue(const QString& name)
{
    const auto id = cellIdFromName(name);
    if (!id) {
        std::fprintf(stderr, "reference to an unknown cell %s\n", qPrintable(name));
        std::abort();
    }
    return 0.5 + static_cast<int>(*id);
}

[[noreturn]] void fault(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(text.left(200)));
    std::abort();
}

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the syntax; the rest is the formula.
    const Syntax syntax = data[0] & 1 ? Syntax::comma() : Syntax::point();
    const Syntax other = data[0] & 1 ? Syntax::point() : Syntax::comma();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    Formula f;
    try {
        f = Formula::parse(text, syntax);
    } catch (const Error& e) {
        if (e.name() != err::BadFormula)
            fault("refused with another error", text);
        return 0;
    }
    const double value = f.evaluate(cellValue);
    for (const QString& r : f.references()) {
        const int at = f.referencePosition(r);
        if (at < 1 || at > text.size() || !QStringView(text).mid(at - 1).startsWith(r))
            fault("reference position is wrong", text);
    }
    const QString translated = FileFormat::translateFormula(text, syntax, other);
    try {
        const Formula g = Formula::parse(translated, other);
        if (g.references() != f.references() || g.guarded() != f.guarded() || !same(g.evaluate(cellValue), value))
            fault("the translated formula reads differently", text);
    } catch (const Error&) {
        fault("the translated formula is refused", text);
    }
    return 0;
}
