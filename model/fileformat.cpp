/*
 * Turns a Document into the drawing file's JSON text and back, and a chosen set of shapes into a
 * shapes text for pasting and back, together with the limits that guard saving and opening.
 * Writing is done by hand in the compact form: one shape a line, leaving out every member and cell
 * a new shape would have anyway; readShapeCompact fills in the same defaults, and readShape reads
 * version 1 files. All readers are strict: anything missing, mistyped, out of range or repeated
 * throws a File error through damaged(). fromJson hands the pages to replaceContent only after
 * every page and shape has been read and checked, so a refused file leaves the document as it was.
 * load() and save() wrap this with checks of the file's kind and size, the free memory and the
 * disk's free space.
 */
#include "fileformat.h"

#include "groups.h"

#include "cellengine.h"
#include "formula.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace model {

// The "format" marker a drawing file must carry; fromJson refuses any file without it.
const char* const FileFormat::kFormatName = "chertezh-drawing";
// The marker of a shapes text, checked by shapesFromJson; a drawing file's marker is not accepted
// there.
const char* const FileFormat::kShapesFormatName = "chertezh-shapes";

namespace {

// Indexed by the Geometry enum's value: geometryName() and both shape readers rely on this order
// matching the enum, so each name must sit at its geometry's enum position.
const QString kGeometryNames[] = {QStringLiteral("rectangle"), QStringLiteral("ellipse"),
                                  QStringLiteral("line"), QStringLiteral("group"), QStringLiteral("path")};
// The count of names, which bounds readShapeCompact's search.
constexpr int kGeometryCount = int(std::size(kGeometryNames));

// The name written for a geometry; its enum value must be below kGeometryCount.
QString geometryName(Geometry g)
{
    return kGeometryNames[static_cast<int>(g)];
}

// Used by translateFormula to copy names whole: a '.' inside a name such as Sheet.1 belongs to the
// name and is never taken for a decimal sign.
bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); }

// The damage message; shapesFromJson strips the part before %1 to reword damage as a fault of
// pasted shapes, so this text must keep %1 with its opening before it.
QString damagedText() { return Messages::tr("The file is damaged or not a Chertezh drawing: %1."); }

// Every read failure of a file ends here as an err::File error; the callers' texts fill the %1 of
// damagedText().
[[noreturn]] void damaged(const QString& what)
{
    throw Error(err::File, damagedText().arg(what));
}

// Strict readers: a missing member or a wrong type is damage, never a silent default.
QJsonValue member(const QJsonObject& o, const QString& key, const QString& where)
{
    // A missing key names both the place and the key, e.g. 'page 2 has no "name"'.
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        damaged(Messages::tr("%1 has no \"%2\"").arg(where, key));
    return *it;
}

// Reads a whole number of at least `min` and at most kMaxId. A missing value or a non-number
// becomes NaN, which fails the floor test; 2.5 fails it too, and 0 fails against min 1. The kMaxId
// bound is tested before the cast, so the cast to int never sees a value beyond its range.
int readInt(const QJsonObject& o, const QString& key, const QString& where, int min)
{
    const QJsonValue v = member(o, key, where);
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!v.isDouble() || d != std::floor(d) || d < min)
        damaged(Messages::tr("\"%1\" of %2 is not a whole number of at least %3").arg(key, where).arg(min));
    // Tested apart so that the message can show the too large number written out in full.
    if (d > kMaxId)
        damaged(Messages::tr("\"%1\" of %2 is %3, above the largest allowed number %4")
                    .arg(key, where, QString::number(d, 'f', 0)).arg(kMaxId));
    return static_cast<int>(d);
}

// Any string is taken, empty included; callers refuse empty ones where they must.
QString readString(const QJsonObject& o, const QString& key, const QString& where)
{
    const QJsonValue v = member(o, key, where);
    if (!v.isString())
        damaged(Messages::tr("\"%1\" of %2 is not text").arg(key, where));
    return v.toString();
}

// Only JSON true or false; a 0 or 1 is damage.
bool readBool(const QJsonObject& o, const QString& key, const QString& where)
{
    const QJsonValue v = member(o, key, where);
    if (!v.isBool())
        damaged(Messages::tr("\"%1\" of %2 is not true or false").arg(key, where));
    return v.toBool();
}

// For values that are not members of an object (array items, cell records); `where` names the
// whole place in the message.
QJsonObject readObject(const QJsonValue& v, const QString& where)
{
    if (!v.isObject())
        damaged(Messages::tr("%1 is not an object").arg(where));
    return v.toObject();
}

QJsonArray readArray(const QJsonObject& o, const QString& key, const QString& where)
{
    const QJsonValue v = member(o, key, where);
    if (!v.isArray())
        damaged(Messages::tr("\"%1\" of %2 is not a list").arg(key, where));
    return v.toArray();
}

// A style member whose text must be one that isKnownStyle accepts.
QString readStyle(const QJsonObject& o, const QString& key, const QString& where)
{
    const QString s = readString(o, key, where);
    if (!isKnownStyle(s))
        damaged(Messages::tr("%1 has the unknown style \"%2\"").arg(where, s));
    return s;
}

// Reads a shape in the version 1 form, where every member is present: id, oneD, name, geometry,
// text, both styles and a cells object whose every entry holds value, guarded and formula. The
// shape's kind comes from oneD, not from its geometry.
Shape readShape(const QJsonObject& o, const QString& pageWhere, const Syntax& syntax)
{
    const int id = readInt(o, QStringLiteral("id"), Messages::tr("%1, a shape").arg(pageWhere), 1);
    const QString where = Messages::tr("shape %1 of %2").arg(id).arg(pageWhere);
    const bool oneD = readBool(o, QStringLiteral("oneD"), where);
    Shape s(ShapeKind::get(syntax, oneD));
    s.id = id;
    s.name = readString(o, QStringLiteral("name"), where);
    if (s.name.isEmpty())
        damaged(Messages::tr("%1 has an empty name").arg(where));
    const QString geometry = readString(o, QStringLiteral("geometry"), where);
    bool knownGeometry = false;
    // Only the first three names (rectangle, ellipse, line) are accepted in this form; "group" and
    // "path" come out as an unknown geometry.
    for (int g = 0; g < 3; ++g) {
        if (geometry == kGeometryNames[g]) {
            s.geometry = static_cast<Geometry>(g);
            knownGeometry = true;
        }
    }
    if (!knownGeometry)
        damaged(Messages::tr("%1 has the unknown geometry \"%2\"").arg(where, geometry));
    s.text = readString(o, QStringLiteral("text"), where);
    s.fillStyle = readStyle(o, QStringLiteral("fillStyle"), where);
    s.lineStyle = readStyle(o, QStringLiteral("lineStyle"), where);

    const QJsonObject cells = readObject(member(o, QStringLiteral("cells"), where),
                                         Messages::tr("the cells of %1").arg(where));
    // Each cell's stored value must be a finite number within kMaxCellValue, its formula is
    // translated from point syntax to the document's, and its guard flag must agree with the
    // parsed formula.
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        const auto id = cellIdFromName(it.key());
        if (!id)
            damaged(Messages::tr("%1 has the unknown cell \"%2\"").arg(where, it.key()));
        const QString cellWhere = Messages::tr("cell %1 of %2").arg(it.key(), where);
        const QJsonObject co = readObject(it.value(), cellWhere);
        Cell cell;
        const QJsonValue value = member(co, QStringLiteral("value"), cellWhere);
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            damaged(Messages::tr("%1 has no numeric value").arg(cellWhere));
        cell.value = value.toDouble();
        // Checked as stored, even where the formula gives the value.
        if (std::abs(cell.value) > kMaxCellValue)
            damaged(Messages::tr("%1: cell %2: the value %3 is beyond the drawable range of %4 to %5")
                        .arg(where, it.key(), QString::number(cell.value, 'g', 6),
                             QString::number(-kMaxCellValue, 'g', 6), QString::number(kMaxCellValue, 'g', 6)));
        cell.guarded = readBool(co, QStringLiteral("guarded"), cellWhere);
        cell.formula = FileFormat::translateFormula(readString(co, QStringLiteral("formula"), cellWhere),
                                                    Syntax::point(), syntax);
        if (cell.formula.isEmpty()) {
            // No edit writes an empty formula; such a cell reads as its plain value.
            if (cell.guarded)
                damaged(Messages::tr("%1 is guarded without a formula").arg(cellWhere));
            // The cell is stored with its value, rendered in the document's syntax, as its
            // formula.
            s.setCell(*id, syntax.number(cell.value), cell.value, false, false, true);
            continue;
        }
        try {
            const Formula f = Formula::parse(cell.formula, syntax);
            // A formula with references keeps the value as read; this reader computes nothing
            // across cells.
            cell.hasReferences = !f.references().isEmpty();
            if (f.guarded() != cell.guarded)
                damaged(Messages::tr("%1 has a guard that does not match its formula").arg(cellWhere));
            // A value given as such (its formula is its rendering) is kept exactly; any
            // other formula gives the value it computes, as on every edit.
            if (!cell.hasReferences && !(cell.formula == syntax.number(cell.value) && !cell.guarded))
                cell.value = f.evaluate([](const QString&) { return 0.0; });
        } catch (const Error& e) {
            // A File error raised inside, such as the guard mismatch, passes on unchanged so that
            // its message is not wrapped twice; any other model error from parsing or evaluating
            // becomes damage naming the cell.
            if (e.name() == err::File)
                throw;
            damaged(Messages::tr("%1 has a bad formula (%2)").arg(cellWhere, e.message()));
        }
        // Stored with the translated formula and the value either read or computed.
        s.setCell(*id, cell.formula, cell.value, cell.guarded, cell.hasReferences);
    }
    return s;
}

// --- the compact form (version 2) -----------------------------------------------

void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// The shortest text that reads back as exactly the same double.
void appendJsonNumber(QByteArray& out, double v)
{
    // With this precision 0.1 is written as 0.1, not with seventeen digits.
    out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// Writes one shape in the compact form, leaving out each member that equals what readShapeCompact
// fills in when it is absent: the name "Sheet.<id>", rectangle geometry, no group, empty text,
// "Normal" styles and no outline. These defaults must match on both sides, or a shape would read
// back differently.
void writeShapeCompact(QByteArray& out, const Shape& s, const Syntax& syntax)
{
    out += "{\"id\":";
    out += QByteArray::number(s.id);
    // A shape named after its own ID, e.g. Sheet.7 for ID 7, has no name member; a shape renamed
    // to exactly that text reads back the same.
    if (s.name != QLatin1String("Sheet.") + QString::number(s.id)) {
        out += ",\"name\":";
        appendJsonString(out, s.name);
    }
    if (s.geometry != Geometry::Rectangle) {
        out += ",\"geometry\":";
        appendJsonString(out, geometryName(s.geometry));
    }
    // The parent group's ID; 0 means top level and is not written.
    if (s.parent) {
        out += ",\"group\":";
        out += QByteArray::number(s.parent);
    }
    if (!s.text.isEmpty()) {
        out += ",\"text\":";
        appendJsonString(out, s.text);
    }
    if (s.fillStyle != QLatin1String("Normal")) {
        out += ",\"fillStyle\":";
        appendJsonString(out, s.fillStyle);
    }
    if (s.lineStyle != QLatin1String("Normal")) {
        out += ",\"lineStyle\":";
        appendJsonString(out, s.lineStyle);
    }
    if (!s.path.isEmpty()) {
        out += ",\"path\":";
        // The outline goes as path data text, read back by readPathMember.
        appendJsonString(out, pathDataText(s.path));
    }
    bool first = true;
    // A plain number goes as a JSON number and any other formula as text translated to point
    // syntax, so the file does not depend on the syntax of the host that wrote it.
    for (const Shape::Entry& e : s.cells().entries) {
        const int source = e.flags & Shape::SourceMask;
        if (source == Shape::DefaultText)
            continue; // the kind's formula: recomputed on reading
        // The cells object is opened only at the first cell written, so a shape with none has no
        // "cells" member at all.
        out += first ? ",\"cells\":{" : ",";
        first = false;
        appendJsonString(out, cellName(CellId(e.cell)));
        out += ':';
        if (source == Shape::PlainNumber)
            appendJsonNumber(out, e.value);
        else
            appendJsonString(out, FileFormat::translateFormula(s.formula(CellId(e.cell)), syntax, Syntax::point()));
    }
    if (!first)
        out += '}';
    out += '}';
}

// An optional text member; `where` is formatted only for the message.
template <class Where>
QString optionalString(const QJsonObject& o, const QString& key, const Where& where, const QString& absent)
{
    // `where` is a callable, so the translated place text is built only when a message is thrown.
    // An absent key gives `absent`; a present key of another type is damage, so a JSON null is
    // refused too.
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return absent;
    if (!v.isString())
        damaged(Messages::tr("\"%1\" of %2 is not text").arg(key, where()));
    return v.toString();
}

// A style member that may be left out, reading as "Normal" then; a present one must be a known
// style.
template <class Where>
QString optionalStyle(const QJsonObject& o, const QString& key, const Where& where)
{
    const QString s = optionalString(o, key, where, QStringLiteral("Normal"));
    if (!isKnownStyle(s))
        damaged(Messages::tr("%1 has the unknown style \"%2\"").arg(where(), s));
    return s;
}

// A path shape's outline: its "path" member, path data in fractions of its box.
template <class Where>
void readPathMember(const QJsonObject& o, Shape& s, const Where& where)
{
    // An outline must be present exactly when the shape is a path: a path without one, or another
    // shape with one, is damage. Its text is parsed with kMaxPathFraction as the bound, and a
    // parse error is reported with the shape's place.
    const QJsonValue v = o.value(QStringLiteral("path"));
    if (v.isUndefined()) {
        if (s.geometry == Geometry::Path)
            damaged(Messages::tr("%1 is a path without an outline").arg(where()));
        return;
    }
    if (s.geometry != Geometry::Path)
        damaged(Messages::tr("%1 has an outline but is not a path").arg(where()));
    if (!v.isString())
        damaged(Messages::tr("the outline of %1 is not text").arg(where()));
    try {
        s.path = parsePathData(v.toString(), kMaxPathFraction);
    } catch (const Error& e) {
        damaged(QStringLiteral("%1: %2").arg(where(), e.message()));
    }
}

// Reads a shape in the compact form, filling each absent member with the default that
// writeShapeCompact leaves out. The kind comes from the geometry: only a line is 1-D. Formula
// cells without references are computed here; those with references get the value 0 here.
Shape readShapeCompact(const QJsonObject& o, const QString& pageWhere, const Syntax& syntax)
{
    // The common case, a whole number from 1 to kMaxId, is taken without building any message;
    // anything else goes through readInt, which throws the matching damage.
    const QJsonValue idValue = o.value(QStringLiteral("id"));
    const double idNumber = idValue.toDouble(0);
    const int id = idValue.isDouble() && idNumber >= 1 && idNumber <= kMaxId && idNumber == std::floor(idNumber)
                     ? int(idNumber)
                     : readInt(o, QStringLiteral("id"), Messages::tr("%1, a shape").arg(pageWhere), 1);
    // Built only when a message needs it, since every shape of a large file passes through here.
    const auto where = [&] { return Messages::tr("shape %1 of %2").arg(id).arg(pageWhere); };
    // An absent geometry reads as rectangle, the first name.
    const QString geometry = optionalString(o, QStringLiteral("geometry"), where, kGeometryNames[0]);
    int g = 0;
    while (g < kGeometryCount && geometry != kGeometryNames[g])
        ++g;
    if (g == kGeometryCount)
        damaged(Messages::tr("%1 has the unknown geometry \"%2\"").arg(where(), geometry));
    Shape s(ShapeKind::get(syntax, g == static_cast<int>(Geometry::Line)));
    s.geometry = static_cast<Geometry>(g);
    s.id = id;
    // A group member names its group's ID; without the member the shape is top level.
    if (o.contains(QStringLiteral("group")))
        s.parent = readInt(o, QStringLiteral("group"), where(), 1);
    s.name = optionalString(o, QStringLiteral("name"), where, QString());
    // Absent (the null text from optionalString) gives the default Sheet.<id>; a name that is
    // present but empty is damage.
    if (s.name.isNull())
        s.name = QLatin1String("Sheet.") + QString::number(id);
    else if (s.name.isEmpty())
        damaged(Messages::tr("%1 has an empty name").arg(where()));
    s.text = optionalString(o, QStringLiteral("text"), where, QString());
    s.fillStyle = optionalStyle(o, QStringLiteral("fillStyle"), where);
    s.lineStyle = optionalStyle(o, QStringLiteral("lineStyle"), where);
    readPathMember(o, s, where);
    // No cells member: every cell keeps the kind's formula.
    const QJsonValue cellsValue = o.value(QStringLiteral("cells"));
    if (cellsValue.isUndefined())
        return s;
    if (!cellsValue.isObject())
        damaged(Messages::tr("the cells of %1 is not an object").arg(where()));
    const QJsonObject cells = cellsValue.toObject();
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        const auto cell = cellIdFromName(it.key());
        if (!cell)
            damaged(Messages::tr("%1 has the unknown cell \"%2\"").arg(where(), it.key()));
        const auto cellWhere = [&] { return Messages::tr("cell %1 of %2").arg(it.key(), where()); };
        const QJsonValue v = it.value();
        if (v.isDouble()) {
            // A plain number; its range is checked with the whole shape below.
            s.setPlain(*cell, v.toDouble());
            continue;
        }
        // Any other JSON type, null or bool included, is damage.
        if (!v.isString())
            damaged(Messages::tr("%1 is neither a number nor a formula text").arg(cellWhere()));
        // Formulas are stored in point syntax and translated to the document's before parsing.
        const QString formula = FileFormat::translateFormula(v.toString(), Syntax::point(), syntax);
        try {
            const Formula f = Formula::parse(formula, syntax);
            const bool refs = !f.references().isEmpty();
            // Formulas with references are computed with the whole shape below.
            const double value = refs ? 0 : f.evaluate([](const QString&) { return 0.0; });
            s.setCell(*cell, formula, value, f.guarded(), refs);
        } catch (const Error& e) {
            damaged(Messages::tr("%1 has a bad formula (%2)").arg(cellWhere(), e.message()));
        }
    }
    return s;
}

} // namespace

namespace {

// {"LineColor":"RGB(255,0,0)","LineWeight":0.02}: cells as in a shape's "cells".
void writeDefaultStyle(QByteArray& out, const ShapeFormat& style, const Syntax& syntax)
{
    // Cells keep the style's order; an exact value goes as a number and anything else as its
    // formula in point syntax, as writeShapeCompact writes cells.
    out += '{';
    bool first = true;
    for (const StyleCell& cell : style.cells) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, cellName(cell.cell));
        out += ':';
        if (cell.exact)
            appendJsonNumber(out, *cell.exact);
        else
            appendJsonString(out, FileFormat::translateFormula(cell.formula, syntax, Syntax::point()));
    }
    out += '}';
}

// Checked as strictly as a shape's cells: style cells only, each a plain number or a
// formula a new shape takes.
ShapeFormat readDefaultStyle(const QJsonValue& v, const Document& document)
{
    const QString where = Messages::tr("the default style");
    const QJsonObject o = readObject(v, where);
    const Syntax& syntax = document.syntax();
    ShapeFormat style;
    // Only cells of kStyleCells are taken. A number is accepted for a non-text cell if finite and
    // within kMaxCellValue, and kept with its plain formula text and the exact value; a text is
    // taken as a formula no longer than Formula::kMaxLength, tested before it is translated from
    // point syntax. A number given for a text cell is refused as neither.
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        const auto cell = cellIdFromName(it.key());
        if (!cell || std::find(std::begin(kStyleCells), std::end(kStyleCells), *cell) == std::end(kStyleCells))
            damaged(Messages::tr("%1 has \"%2\", which is not a style cell").arg(where, it.key()));
        const QJsonValue value = it.value();
        if (value.isDouble() && !isTextCell(*cell)) {
            const double d = value.toDouble();
            if (!std::isfinite(d) || std::abs(d) > kMaxCellValue)
                damaged(Messages::tr("%1: cell %2 has a value out of range").arg(where, it.key()));
            style.cells.push_back({*cell, plainText(syntax, *cell, d), d});
        } else if (value.isString()) {
            if (value.toString().size() > Formula::kMaxLength)
                damaged(Messages::tr("%1: cell %2 has a formula longer than %3 characters")
                            .arg(where, it.key()).arg(Formula::kMaxLength));
            style.cells.push_back({*cell, FileFormat::translateFormula(value.toString(), Syntax::point(), syntax),
                                   std::nullopt});
        } else {
            damaged(Messages::tr("%1: cell %2 is neither a number nor a formula text").arg(where, it.key()));
        }
    }
    // Last, checkDefaultStyle tries the cells on new shapes; its refusal becomes damage naming the
    // default style.
    try {
        document.checkDefaultStyle(style);
    } catch (const Error& e) {
        damaged(QStringLiteral("%1: %2").arg(where, e.message()));
    }
    return style;
}

} // namespace

QString FileFormat::translateFormula(const QString& formula, const Syntax& from, const Syntax& to)
{
    // With the same signs there is nothing to change, and the formula is returned as it is.
    if (from.decimal == to.decimal && from.list == to.list)
        return formula;
    QString out;
    out.reserve(formula.size());
    for (qsizetype i = 0; i < formula.size();) {
        const QChar c = formula[i];
        if (isIdentStart(c)) {
            const qsizetype start = i;
            while (i < formula.size() && isIdentPart(formula[i]))
                ++i;
            out += QStringView(formula).mid(start, i - start);
            continue;
        }
        if (c == QLatin1Char('"')) {
            // A text goes as it is, to its closing quote ("" inside is a quote).
            const qsizetype start = i++;
            while (i < formula.size() && formula[i] != QLatin1Char('"'))
                ++i;
            // An unclosed quote runs to the end of the formula; a doubled quote "" ends one text
            // and at once starts the next, so it is copied as well.
            i = std::min(i + 1, formula.size());
            out += QStringView(formula).mid(start, i - start);
            continue;
        }
        // Each remaining character is mapped at most once, from `from` to `to`; digits, operators
        // and brackets go unchanged.
        if (c == from.decimal)
            out += to.decimal;
        else if (c == from.list)
            out += to.list;
        else
            out += c;
        ++i;
    }
    return out;
}

// An empty style yields an empty byte array rather than {}.
QByteArray FileFormat::defaultStyleJson(const ShapeFormat& style, const Syntax& syntax)
{
    QByteArray out;
    if (!style.isEmpty())
        writeDefaultStyle(out, style, syntax);
    return out;
}

// The top-level members come first: format, version, active page, next page ID, and the default
// style only when one is set; then each page with its ID, name, next shape ID and shapes. Each
// page and each shape starts a line of its own.
QByteArray FileFormat::toJson(const Document& document)
{
    // Written by hand: one shape a line, only what differs from a new shape.
    QByteArray out;
    out += "{\"format\":\"";
    out += kFormatName;
    out += "\",\"version\":";
    out += QByteArray::number(kVersion);
    out += ",\"activePage\":";
    out += QByteArray::number(document.activePageId());
    out += ",\"nextPageId\":";
    out += QByteArray::number(document.nextPageId());
    if (!document.defaultStyle().isEmpty()) {
        out += ",\"defaultStyle\":";
        writeDefaultStyle(out, document.defaultStyle(), document.syntax());
    }
    out += ",\"pages\":[";
    bool firstPage = true;
    for (const auto& page : document.pages()) {
        out += firstPage ? "\n{\"id\":" : ",\n{\"id\":";
        firstPage = false;
        out += QByteArray::number(page->id());
        out += ",\"name\":";
        appendJsonString(out, page->name());
        out += ",\"nextId\":";
        out += QByteArray::number(page->nextId());
        out += ",\"shapes\":[";
        bool firstShape = true;
        // The array's order is the stacking order.
        for (const int id : page->stackOrder()) {
            out += firstShape ? "\n" : ",\n";
            firstShape = false;
            writeShapeCompact(out, *page->byId(id), document.syntax());
        }
        out += "]}";
    }
    out += "]}\n";
    return out;
}

// Reads a whole drawing into `document`. Version 1 files take readShape, later ones
// readShapeCompact; a version above kVersion gets its own message, naming the newer format. Any
// damage found on the way throws before replaceContent, so the open drawing stays as it was.
void FileFormat::fromJson(Document& document, const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        damaged(Messages::tr("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!doc.isObject())
        damaged(Messages::tr("it holds no drawing object"));
    const QJsonObject root = doc.object();
    const QString top = Messages::tr("the drawing");
    // A missing or non-text format reads as empty and fails like a wrong one.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormatName))
        damaged(Messages::tr("it is not marked as a Chertezh drawing"));
    const int version = readInt(root, QStringLiteral("version"), top, 1);
    if (version > kVersion)
        throw Error(err::File, Messages::tr("The drawing was written by a newer Chertezh (file format %1); "
                                              "this program reads format %2 and older.")
                                   .arg(version).arg(kVersion));

    const int activePage = readInt(root, QStringLiteral("activePage"), top, 1);
    // At least 2, since every page ID is at least 1 and must lie below it.
    const int nextPageId = readInt(root, QStringLiteral("nextPageId"), top, 2);
    ShapeFormat defaultStyle;
    if (const QJsonValue v = root.value(QStringLiteral("defaultStyle")); !v.isUndefined()) {
        // Files of format 1 and 2 cannot hold a default style; one found there is damage.
        if (version < 3)
            damaged(Messages::tr("a default style in a file of format %1").arg(version));
        defaultStyle = readDefaultStyle(v, document);
    }
    const QJsonArray pageList = readArray(root, QStringLiteral("pages"), top);
    if (pageList.isEmpty())
        damaged(Messages::tr("it has no page"));

    std::vector<std::unique_ptr<Page>> pages;
    QSet<int> pageIds;
    QSet<QString> pageNames;
    bool activeFound = false;
    // Page IDs must be unique and below nextPageId, names non-empty and unique, and the active
    // page must be among them.
    for (const QJsonValue& pv : pageList) {
        const QJsonObject po = readObject(pv, Messages::tr("a page"));
        const int id = readInt(po, QStringLiteral("id"), Messages::tr("a page"), 1);
        const QString where = Messages::tr("page %1").arg(id);
        if (pageIds.contains(id))
            damaged(Messages::tr("two pages have the ID %1").arg(id));
        if (id >= nextPageId)
            damaged(Messages::tr("%1 is not below the next page ID %2").arg(where).arg(nextPageId));
        pageIds.insert(id);
        activeFound = activeFound || id == activePage;
        const QString name = readString(po, QStringLiteral("name"), where);
        if (name.isEmpty() || pageNames.contains(name))
            damaged(Messages::tr("%1 has an empty or repeated name").arg(where));
        pageNames.insert(name);
        const int nextId = readInt(po, QStringLiteral("nextId"), where, 1);

        auto page = std::make_unique<Page>(id, name);
        // openGroups carries, for linkNext, the groups still open while the page's shapes are read
        // in order.
        qint64 rank = 0;
        std::vector<Shape*> openGroups;
        for (const QJsonValue& sv : readArray(po, QStringLiteral("shapes"), where)) {
            // readObject is called only to throw its damage message for an item that is not an
            // object.
            if (!sv.isObject())
                readObject(sv, Messages::tr("a shape of %1").arg(where));
            const QJsonObject so = sv.toObject();
            // checkShape then checks the shape as a whole; its refusal is damage naming the shape
            // and the page.
            Shape shape = version == 1 ? readShape(so, where, document.syntax())
                                       : readShapeCompact(so, where, document.syntax());
            try {
                checkShape(document.syntax(), shape);
            } catch (const Error& e) {
                damaged(QStringLiteral("%1: %2").arg(Messages::tr("shape %1 of %2").arg(shape.id).arg(where),
                                                     e.message()));
            }
            // Read one by one, the cells grew by doubling: a drawing holds them exactly.
            shape.mutableCells().entries.shrink_to_fit();
            shape.mutableCells().texts.shrink_to_fit();
            // Each shape ID must be below the page's nextId and unique on the page, and each name
            // unique on the page.
            if (shape.id >= nextId)
                damaged(Messages::tr("shape %1 of %2 is not below the page's next ID %3")
                            .arg(shape.id).arg(where).arg(nextId));
            if (page->byId(shape.id))
                damaged(Messages::tr("two shapes of %1 have the ID %2").arg(where).arg(shape.id));
            if (page->byName(shape.name))
                damaged(Messages::tr("two shapes of %1 are named \"%2\"").arg(where, shape.name));
            // The array's order is the stacking order (older files wrote it in ID order).
            shape.rank = ++rank;
            // linkNext is given the shape as placed in the page, with the groups read before it on
            // openGroups; its refusal becomes damage naming the page.
            Shape& put = page->put(std::make_unique<Shape>(std::move(shape)));
            try {
                linkNext(openGroups, put);
            } catch (const Error& e) {
                damaged(QStringLiteral("%1: %2").arg(where, e.message()));
            }
        }
        // The page's next shape ID is set as the file says, once all its shapes are in.
        page->nextId_ = nextId;
        pages.push_back(std::move(page));
    }
    if (!activeFound)
        damaged(Messages::tr("the active page %1 is not among its pages").arg(activePage));
    // Only here does the document change; without a default style in the file, the empty one is
    // set.
    document.replaceContent(std::move(pages), activePage, nextPageId, std::move(defaultStyle));
}

// Writes the listed shapes of one page as a shapes text for pasting. Each ID counts once; an ID
// not on the page throws from document.shape before anything is returned. Shapes go bottom to top
// (by rank, then ID), each followed by everything it holds.
QByteArray FileFormat::shapesToJson(const Document& document, int pageId, const QList<int>& shapeIds)
{
    QByteArray out;
    out += "{\"format\":\"";
    out += kShapesFormatName;
    out += "\",\"version\":";
    out += QByteArray::number(kVersion);
    out += ",\"shapes\":[";
    std::vector<const Shape*> shapes;
    shapes.reserve(size_t(shapeIds.size()));
    QSet<int> listed;
    for (int id : shapeIds)
        if (!listed.contains(id)) {
            listed.insert(id);
            shapes.push_back(&document.shape(pageId, id));
        }
    // Pasted in the order written: bottom to top.
    std::stable_sort(shapes.begin(), shapes.end(), [](const Shape* a, const Shape* b) {
        return a->rank != b->rank ? a->rank < b->rank : a->id < b->id;
    });
    const Page& page = document.page(pageId);
    bool first = true;
    const auto write = [&](const Shape& shape) {
        out += first ? "\n" : ",\n";
        first = false;
        writeShapeCompact(out, shape, document.syntax());
    };
    for (const Shape* shape : shapes) {
        // A shape whose group is written too goes with it.
        bool inside = false;
        // Walks up the parents: when any group above the shape is listed as well, the shape is
        // skipped here and written among that group's descendants instead. For example, listing
        // group G and its member A writes G followed by A and G's other members, with A only once.
        for (const Shape* up = shape; up->parent && !inside;) {
            inside = listed.contains(up->parent);
            up = page.byId(up->parent);
            if (!up)
                break;
        }
        if (inside)
            continue;
        // reframe maps the copy's geometry from its group's page frame to the plain page frame and
        // recompute refreshes its cells; then the group link is dropped. The shape in the document
        // is left as it is.
        if (shape->parent) {
            // Taken out of its group: it goes where it is on the page.
            Shape alone = *shape;
            reframe(alone, pageFrame(page, *shape), Frame());
            recompute(document.syntax(), alone, -1);
            alone.parent = 0;
            write(alone);
        } else {
            write(*shape);
        }
        // Descendants keep their group links, which point at shapes written in the same text.
        for (const int id : descendantsOf(page, *shape))
            write(*page.byId(id));
    }
    out += "]}\n";
    return out;
}

// The compact form of one shape, for callers outside this file.
void FileFormat::appendShapeJson(QByteArray& out, const Shape& shape, const Syntax& syntax)
{
    writeShapeCompact(out, shape, syntax);
}

// Reads a shapes text from outside the drawing into free-standing shapes, refusing it before
// parsing when it is over maxBytes and before reading any shape when it holds more than maxShapes.
// Its version must lie from 2 to kVersion. Each shape is read and checked as a file's shape is,
// and linkGroups then ties the list's groups together.
std::vector<Shape> FileFormat::shapesFromJson(const Syntax& syntax, const QByteArray& json, qsizetype maxBytes,
                                              int maxShapes)
{
    const auto refused = [](const QString& what) {
        return Error(err::File, Messages::tr("The shapes cannot be read: %1.").arg(what));
    };
    if (json.size() > maxBytes)
        throw refused(Messages::tr("they take %1 bytes, more than the %2 accepted").arg(json.size()).arg(maxBytes));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw refused(QStringLiteral("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset));
    // For a text that is no object, root is empty and the isObject test refuses it.
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QStringLiteral("format")).toString() != QLatin1String(kShapesFormatName))
        throw refused(Messages::tr("they are not marked as Chertezh shapes"));
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() < 2 || version.toDouble() > kVersion)
        throw refused(Messages::tr("they are in another version of the format"));
    const QJsonValue list = root.value(QStringLiteral("shapes"));
    if (!list.isArray())
        throw refused(Messages::tr("they hold no list of shapes"));
    const QJsonArray array = list.toArray();
    if (array.size() > maxShapes)
        throw refused(Messages::tr("they are %1 shapes, more than the %2 accepted").arg(array.size()).arg(maxShapes));
    std::vector<Shape> shapes;
    shapes.reserve(array.size());
    const QString where = QStringLiteral("the shapes");
    try {
        for (const QJsonValue& v : array) {
            Shape s = readShapeCompact(readObject(v, QStringLiteral("a shape")), where, syntax);
            try {
                checkShape(syntax, s);
            } catch (const Error& e) {
                damaged(QStringLiteral("shape %1: %2").arg(s.id).arg(e.message()));
            }
            shapes.push_back(std::move(s));
        }
        try {
            linkGroups(shapes);
        } catch (const Error& e) {
            damaged(e.message());
        }
    } catch (const Error& e) {
        // Said of the shapes, not of a file.
        QString why = e.message();
        // Removes damagedText's opening, the part before its %1, from a damage message. For
        // example, "The file is damaged or not a Chertezh drawing: shape 3: …" becomes "The shapes
        // cannot be read: shape 3: …"; the closing full stop comes from damagedText, which is why
        // this text ends without one.
        const QString text = damagedText();
        const QString prefix = text.left(text.indexOf(QLatin1String("%1")));
        if (why.startsWith(prefix))
            why.remove(0, prefix.size());
        throw Error(err::File, Messages::tr("The shapes cannot be read: %1").arg(why));
    }
    return shapes;
}

namespace {

// Qt's text for a failed write is sometimes only "Unknown error" (a full disk found
// at commit); the system's own error then names the cause.
QString writeFailure(const QString& path, const QSaveFile& file, int error)
{
    QString why = file.errorString();
    // Both the English text and its translation count as unknown; the system's error is used only
    // when errno was set by the failing step.
    const bool unknown = why.isEmpty() || why == QLatin1String("Unknown error") || why == QIODevice::tr("Unknown error");
    if (unknown && error != 0)
        why = QString::fromLocal8Bit(std::strerror(error));
    return Messages::tr("Cannot write \"%1\": %2").arg(path, why);
}

QString megabytes(qint64 bytes)
{
    // Under 1 MiB, kilobytes rounded up, so 1 byte reads 1 KB and 1536 bytes 2 KB; above that,
    // megabytes with one decimal, so 1572864 bytes read 1.5 MB.
    if (bytes < 1024 * 1024)
        return Messages::tr("%1 KB").arg((bytes + 1023) / 1024);
    return Messages::tr("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

} // namespace

namespace {

// A number from a line "Name:   123 kB" of a /proc file, in bytes; -1 when absent.
qint64 procField(const char* file, const QByteArray& name)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The name must be followed at once by a colon, so a field whose name only begins with
        // `name` is passed over. For "MemAvailable:  8000 kB" this gives 8000 × 1024 = 8192000
        // bytes; a value without kB is taken as bytes.
        if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != ':')
            continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 v = parts.value(0).toLongLong(&ok);
        if (!ok || v < 0)
            return -1;
        return parts.value(1) == "kB" ? v * 1024 : v;
    }
    return -1;
}

// The first line of a small file as a number; -1 for "max", absent or unreadable.
qint64 fileNumber(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // Reads at most 64 bytes; the text "max" is no number and gives -1.
    const qint64 v = f.readLine(64).trimmed().toLongLong(&ok);
    return ok && v >= 0 ? v : -1;
}

// The room left under the control group's memory.max (cgroup v2), the least along the
// path to the root; -1 when nothing bounds it.
qint64 cgroupRoom()
{
    QFile f(QStringLiteral("/proc/self/cgroup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The cgroup v2 line is "0::<path>"; without one, or with a path not starting at '/', no bound
    // is known.
    QString group;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("0::"))
            group = QString::fromUtf8(line.mid(3));
    if (!group.startsWith(QLatin1Char('/')))
        return -1;
    qint64 room = -1;
    // Checks each level from the process's group up to the root; a level whose memory.max reads
    // "max" or cannot be read bounds nothing. For /a/b the files under /sys/fs/cgroup/a/b,
    // /sys/fs/cgroup/a and /sys/fs/cgroup are read, and the least room wins.
    for (;;) {
        const QString dir = QStringLiteral("/sys/fs/cgroup") + (group == QLatin1String("/") ? QString() : group);
        const qint64 max = fileNumber(dir + QStringLiteral("/memory.max"));
        const qint64 current = fileNumber(dir + QStringLiteral("/memory.current"));
        if (max >= 0 && current >= 0) {
            const qint64 left = std::max<qint64>(0, max - current);
            room = room < 0 ? left : std::min(room, left);
        }
        if (group == QLatin1String("/"))
            break;
        // Cuts off the last path part; keeping at least one character turns /a into /, the root.
        group.truncate(std::max<qsizetype>(1, group.lastIndexOf(QLatin1Char('/'))));
    }
    return room;
}

// The room left under a resource limit, given what the process uses of it now.
qint64 rlimitRoom(int resource, qint64 used)
{
    struct rlimit limit {};
    // No bound for an unlimited resource, a failed getrlimit or an unknown usage.
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || used < 0)
        return -1;
    const auto max = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    // A limit beyond qint64 is clamped before the subtraction, which then stays in range.
    const qint64 cur = limit.rlim_cur > max ? std::numeric_limits<qint64>::max() : qint64(limit.rlim_cur);
    return std::max<qint64>(0, cur - used);
}

} // namespace

// The least of the known bounds: the machine's available memory, the room under the address-space
// and data-size limits, and the room in the control group. When none is known, qint64's largest
// value comes back, so no file is refused for memory.
qint64 FileFormat::availableMemory()
{
    qint64 least = std::numeric_limits<qint64>::max();
    const auto bound = [&](qint64 room) {
        if (room >= 0)
            least = std::min(least, room);
    };
    bound(procField("/proc/meminfo", "MemAvailable"));
    bound(rlimitRoom(RLIMIT_AS, procField("/proc/self/status", "VmSize")));
    bound(rlimitRoom(RLIMIT_DATA, procField("/proc/self/status", "VmData")));
    bound(cgroupRoom());
    return least;
}

qint64 FileFormat::maxFileSize()
{
    // Reading holds the text, its parsed tree and the drawing at once: about four
    // times the file's size at the peak (1.1 GB took 4 GB). A quarter of the machine's
    // memory bounds what a hostile file can take; save() refuses anything larger, so
    // whatever this host writes it opens again (writing needs as much memory).
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // When sysconf fails, quarter is 0 and the 1 GiB floor holds. On a 16 GiB machine this gives 4
    // GiB, on a 2 GiB one 1 GiB.
    const qint64 quarter = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize / 4 : 0;
    return std::max(qint64(1) << 30, quarter);
}

// The text is built in memory first, so its size and the disk space are checked before the file is
// touched. QSaveFile writes to a temporary file and replaces the target only on commit(), so a
// failed save leaves the former file in place.
void FileFormat::save(const Document& document, const QString& path, qint64 maxSize)
{
    const QByteArray data = toJson(document);
    if (data.size() > maxSize)
        throw Error(err::File, Messages::tr("Cannot write \"%1\": the drawing is too large for a file this "
                                              "computer can open again (%2; at most %3).")
                                   .arg(path, megabytes(data.size()), megabytes(maxSize)));
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    // Skipped when the disk cannot be queried; a size that fits can still fail at write or commit,
    // which are checked below.
    if (disk.isValid() && disk.isReady() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < data.size())
        throw Error(err::File, Messages::tr("Cannot write \"%1\": not enough free space on the disk (the drawing "
                                              "needs %2, %3 are free).")
                                   .arg(path, megabytes(data.size()), megabytes(disk.bytesAvailable())));
    QSaveFile file(path);
    // errno is cleared before the step so that writeFailure shows only an error of that step.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        throw Error(err::File, writeFailure(path, file, errno));
    errno = 0;
    if (file.write(data) != data.size())
        throw Error(err::File, writeFailure(path, file, errno)); // the destructor drops the partial file
    if (!file.commit())
        throw Error(err::File, writeFailure(path, file, errno));
}

// Opens and reads a drawing file into `document`, refusing before reading when it is not a regular
// file, is over maxSize, or needs more memory than is free. `memory`, when given, takes the place
// of availableMemory().
void FileFormat::load(Document& document, const QString& path, qint64 maxSize, std::optional<qint64> memory)
{
    // Opened without blocking and checked before reading: a FIFO would block the
    // open, a device such as /dev/zero would never end.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw Error(err::File, Messages::tr("Cannot open \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the descriptor on every way out, throws included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error(err::File, Messages::tr("Cannot open \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        throw Error(err::File, Messages::tr("Cannot open \"%1\": it is not a file but %2.")
                                   .arg(path, S_ISDIR(st.st_mode) ? Messages::tr("a folder")
                                                                  : Messages::tr("a device, pipe or socket")));
    if (st.st_size > maxSize)
        throw Error(err::File, Messages::tr("\"%1\" is too large to open on this computer (%2; at most %3).")
                                   .arg(path, megabytes(st.st_size), megabytes(maxSize)));
    const qint64 available = memory ? *memory : availableMemory();
    // kReadMemoryFactor times the file's size is taken as the peak memory that reading needs.
    const qint64 needed = qint64(st.st_size) * kReadMemoryFactor;
    if (needed > available)
        throw Error(err::File, Messages::tr("\"%1\" is too large to open now: reading it takes about %2 of memory "
                                              "(%3 for the file), and %4 are available.")
                                   .arg(path, megabytes(needed), megabytes(st.st_size), megabytes(std::max<qint64>(0, available))));
    // Reads what the size promised and no more, even if the file grows meanwhile.
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        // A read interrupted by a signal is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(err::File, Messages::tr("Cannot read \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            break; // shrank meanwhile: the parser reports the cut
        got += n;
    }
    // Keeps only the bytes read, for a file that shrank.
    data.truncate(got);
    try {
        fromJson(document, data);
    } catch (const Error& e) {
        // The message gets the file's name in front, without its folder.
        throw Error(err::File, Messages::tr("\"%1\": %2").arg(QFileInfo(path).fileName(), e.message()));
    }
}

} // namespace model
