#include "fileformat.h"

#include "formula.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <cmath>
#include <limits>

namespace model {

const char* const FileFormat::kFormatName = "chertezh-drawing";

namespace {

const QString kGeometryNames[] = {QStringLiteral("rectangle"), QStringLiteral("ellipse"),
                                  QStringLiteral("line")};

QString geometryName(Geometry g)
{
    return kGeometryNames[static_cast<int>(g)];
}

bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); }

[[noreturn]] void damaged(const QString& what)
{
    throw Error(err::File, QStringLiteral("The file is damaged or not a Chertezh drawing: %1.").arg(what));
}

// Strict readers: a missing member or a wrong type is damage, never a silent default.
QJsonValue member(const QJsonObject& o, const QString& key, const QString& where)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        damaged(QStringLiteral("%1 has no \"%2\"").arg(where, key));
    return *it;
}

int readInt(const QJsonObject& o, const QString& key, const QString& where, int min)
{
    const QJsonValue v = member(o, key, where);
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!v.isDouble() || d != std::floor(d) || d < min || d > std::numeric_limits<int>::max())
        damaged(QStringLiteral("\"%1\" of %2 is not a whole number of at least %3").arg(key, where).arg(min));
    return static_cast<int>(d);
}

QString readString(const QJsonObject& o, const QString& key, const QString& where)
{
    const QJsonValue v = member(o, key, where);
    if (!v.isString())
        damaged(QStringLiteral("\"%1\" of %2 is not text").arg(key, where));
    return v.toString();
}

bool readBool(const QJsonObject& o, const QString& key, const QString& where)
{
    const QJsonValue v = member(o, key, where);
    if (!v.isBool())
        damaged(QStringLiteral("\"%1\" of %2 is not true or false").arg(key, where));
    return v.toBool();
}

QJsonObject readObject(const QJsonValue& v, const QString& where)
{
    if (!v.isObject())
        damaged(QStringLiteral("%1 is not an object").arg(where));
    return v.toObject();
}

QJsonArray readArray(const QJsonObject& o, const QString& key, const QString& where)
{
    const QJsonValue v = member(o, key, where);
    if (!v.isArray())
        damaged(QStringLiteral("\"%1\" of %2 is not a list").arg(key, where));
    return v.toArray();
}

QString readStyle(const QJsonObject& o, const QString& key, const QString& where)
{
    const QString s = readString(o, key, where);
    if (!isKnownStyle(s))
        damaged(QStringLiteral("%1 has the unknown style \"%2\"").arg(where, s));
    return s;
}

QJsonObject writeShape(const Shape& s, const Syntax& syntax)
{
    QJsonObject cells;
    for (int i = 0; i < kCellCount; ++i) {
        const Cell& c = s.cells[i];
        cells.insert(cellName(static_cast<CellId>(i)),
                     QJsonObject{{QStringLiteral("formula"),
                                  FileFormat::translateFormula(c.formula, syntax, Syntax::point())},
                                 {QStringLiteral("value"), c.value},
                                 {QStringLiteral("guarded"), c.guarded}});
    }
    return QJsonObject{{QStringLiteral("id"), s.id},
                       {QStringLiteral("name"), s.name},
                       {QStringLiteral("geometry"), geometryName(s.geometry)},
                       {QStringLiteral("oneD"), s.oneD},
                       {QStringLiteral("text"), s.text},
                       {QStringLiteral("fillStyle"), s.fillStyle},
                       {QStringLiteral("lineStyle"), s.lineStyle},
                       {QStringLiteral("cells"), cells}};
}

Shape readShape(const QJsonObject& o, const QString& pageWhere, const Syntax& syntax)
{
    Shape s;
    s.id = readInt(o, QStringLiteral("id"), pageWhere + QStringLiteral(", a shape"), 1);
    const QString where = QStringLiteral("shape %1 of %2").arg(s.id).arg(pageWhere);
    s.name = readString(o, QStringLiteral("name"), where);
    if (s.name.isEmpty())
        damaged(where + QStringLiteral(" has an empty name"));
    const QString geometry = readString(o, QStringLiteral("geometry"), where);
    bool knownGeometry = false;
    for (int g = 0; g < 3; ++g) {
        if (geometry == kGeometryNames[g]) {
            s.geometry = static_cast<Geometry>(g);
            knownGeometry = true;
        }
    }
    if (!knownGeometry)
        damaged(QStringLiteral("%1 has the unknown geometry \"%2\"").arg(where, geometry));
    s.oneD = readBool(o, QStringLiteral("oneD"), where);
    s.text = readString(o, QStringLiteral("text"), where);
    s.fillStyle = readStyle(o, QStringLiteral("fillStyle"), where);
    s.lineStyle = readStyle(o, QStringLiteral("lineStyle"), where);

    const QJsonObject cells = readObject(member(o, QStringLiteral("cells"), where),
                                         QStringLiteral("the cells of ") + where);
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        const auto id = cellIdFromName(it.key());
        if (!id)
            damaged(QStringLiteral("%1 has the unknown cell \"%2\"").arg(where, it.key()));
        const QString cellWhere = QStringLiteral("cell %1 of %2").arg(it.key(), where);
        const QJsonObject co = readObject(it.value(), cellWhere);
        Cell& cell = s.cell(*id);
        const QJsonValue value = member(co, QStringLiteral("value"), cellWhere);
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            damaged(cellWhere + QStringLiteral(" has no numeric value"));
        cell.value = value.toDouble();
        cell.guarded = readBool(co, QStringLiteral("guarded"), cellWhere);
        cell.formula = FileFormat::translateFormula(readString(co, QStringLiteral("formula"), cellWhere),
                                                    Syntax::point(), syntax);
        cell.hasReferences = false;
        if (!cell.formula.isEmpty()) {
            try {
                const Formula f = Formula::parse(cell.formula, syntax);
                cell.hasReferences = !f.references().isEmpty();
                if (f.guarded() != cell.guarded)
                    damaged(cellWhere + QStringLiteral(" has a guard that does not match its formula"));
            } catch (const Error& e) {
                if (e.name() == err::File)
                    throw;
                damaged(QStringLiteral("%1 has a bad formula (%2)").arg(cellWhere, e.message()));
            }
        } else if (cell.guarded) {
            damaged(cellWhere + QStringLiteral(" is guarded without a formula"));
        }
    }
    return s;
}

} // namespace

QString FileFormat::translateFormula(const QString& formula, const Syntax& from, const Syntax& to)
{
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

QByteArray FileFormat::toJson(const Document& document)
{
    QJsonArray pages;
    for (const auto& page : document.pages()) {
        QJsonArray shapes;
        for (const auto& [id, shape] : page->shapes())
            shapes.append(writeShape(*shape, document.syntax()));
        pages.append(QJsonObject{{QStringLiteral("id"), page->id()},
                                 {QStringLiteral("name"), page->name()},
                                 {QStringLiteral("nextId"), page->nextId()},
                                 {QStringLiteral("shapes"), shapes}});
    }
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(kFormatName)},
                           {QStringLiteral("version"), kVersion},
                           {QStringLiteral("activePage"), document.activePageId()},
                           {QStringLiteral("nextPageId"), document.nextPageId()},
                           {QStringLiteral("pages"), pages}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void FileFormat::fromJson(Document& document, const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        damaged(QStringLiteral("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!doc.isObject())
        damaged(QStringLiteral("it holds no drawing object"));
    const QJsonObject root = doc.object();
    const QString top = QStringLiteral("the drawing");
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormatName))
        damaged(QStringLiteral("it is not marked as a Chertezh drawing"));
    const int version = readInt(root, QStringLiteral("version"), top, 1);
    if (version > kVersion)
        throw Error(err::File, QStringLiteral("The drawing was written by a newer Chertezh (file format %1); "
                                              "this program reads format %2 and older.")
                                   .arg(version).arg(kVersion));

    const int activePage = readInt(root, QStringLiteral("activePage"), top, 1);
    const int nextPageId = readInt(root, QStringLiteral("nextPageId"), top, 2);
    const QJsonArray pageList = readArray(root, QStringLiteral("pages"), top);
    if (pageList.isEmpty())
        damaged(QStringLiteral("it has no page"));

    std::vector<std::unique_ptr<Page>> pages;
    QSet<int> pageIds;
    QSet<QString> pageNames;
    bool activeFound = false;
    for (const QJsonValue& pv : pageList) {
        const QJsonObject po = readObject(pv, QStringLiteral("a page"));
        const int id = readInt(po, QStringLiteral("id"), QStringLiteral("a page"), 1);
        const QString where = QStringLiteral("page %1").arg(id);
        if (pageIds.contains(id))
            damaged(QStringLiteral("two pages have the ID %1").arg(id));
        if (id >= nextPageId)
            damaged(QStringLiteral("%1 is not below the next page ID %2").arg(where).arg(nextPageId));
        pageIds.insert(id);
        activeFound = activeFound || id == activePage;
        const QString name = readString(po, QStringLiteral("name"), where);
        if (name.isEmpty() || pageNames.contains(name))
            damaged(QStringLiteral("%1 has an empty or repeated name").arg(where));
        pageNames.insert(name);
        const int nextId = readInt(po, QStringLiteral("nextId"), where, 1);

        auto page = std::make_unique<Page>(id, name);
        QSet<QString> shapeNames;
        for (const QJsonValue& sv : readArray(po, QStringLiteral("shapes"), where)) {
            const Shape shape = readShape(readObject(sv, QStringLiteral("a shape of ") + where), where,
                                          document.syntax());
            if (shape.id >= nextId)
                damaged(QStringLiteral("shape %1 of %2 is not below the page's next ID %3")
                            .arg(shape.id).arg(where).arg(nextId));
            if (page->byId(shape.id))
                damaged(QStringLiteral("two shapes of %1 have the ID %2").arg(where).arg(shape.id));
            if (shapeNames.contains(shape.name))
                damaged(QStringLiteral("two shapes of %1 are named \"%2\"").arg(where, shape.name));
            shapeNames.insert(shape.name);
            page->restore(shape);
        }
        page->nextId_ = nextId;
        pages.push_back(std::move(page));
    }
    if (!activeFound)
        damaged(QStringLiteral("the active page %1 is not among its pages").arg(activePage));
    document.replaceContent(std::move(pages), activePage, nextPageId);
}

void FileFormat::save(const Document& document, const QString& path)
{
    const QByteArray data = toJson(document);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(err::File, QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
    if (file.write(data) != data.size() || !file.commit())
        throw Error(err::File, QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
}

void FileFormat::load(Document& document, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(err::File, QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    // A drawing of 100,000 shapes is some tens of megabytes; refuse anything absurd
    // before reading it into memory.
    constexpr qint64 kMaxSize = qint64(1) << 30;
    if (file.size() > kMaxSize)
        throw Error(err::File, QStringLiteral("\"%1\" is too large to be a Chertezh drawing.").arg(path));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(err::File, QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    try {
        fromJson(document, data);
    } catch (const Error& e) {
        throw Error(err::File, QStringLiteral("\"%1\": %2").arg(QFileInfo(path).fileName(), e.message()));
    }
}

} // namespace model
