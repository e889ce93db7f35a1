/*
 * Reads crash-recovery records: a magic first line, then payloads framed by length and CRC-32. The
 * first frame holds JSON meta data; each later frame holds a header line, then shape lines. frames
 * splits and verifies the framing. readInfo reads only the meta frame. fromBytes replays every
 * later frame into per-page maps of shape JSON keyed by ID, then builds one drawing-file text in
 * memory and hands it to FileFormat::fromJson. That reader's own checks decide whether the drawing
 * is usable; shape lines are only checked for matched brackets here.
 */
#include "recoveryreader.h"

#include "fileformat.h"
#include "recoveryformat.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace model {

const char* const Recovery::kSuffix = ".chzrec";

namespace {

using recoveryformat::crc32;
using recoveryformat::kMagic;
using recoveryformat::kMagicStem;
using recoveryformat::kVersion;

// readInfo reads this many bytes plus 64, room for the magic line and a frame header. A larger
// meta frame therefore looks cut short in its first frame and is refused.
constexpr qint64 kMaxMetaBytes = 64 * 1024;
// The deepest bracket nesting isOneObject accepts; it also sizes that function's fixed stack of
// open brackets.
constexpr int kMaxShapeDepth = 64;

[[noreturn]] void damaged(const QString& what)
{
    throw Error(err::File, Messages::tr("The recovery record is damaged: %1.").arg(what));
}

// Splits a record into its frames' payloads. A frame that runs past the end was being
// written when the host stopped: it is left out, unless it is the meta data.
std::vector<QByteArrayView> frames(QByteArrayView data, bool firstOnly)
{
    // Leaves out the terminating NUL of kMagic. A first line that starts with the stem but differs
    // is reported as another version rather than as damage.
    const qsizetype magic = qsizetype(sizeof kMagic - 1);
    if (data.size() < magic || std::memcmp(data.data(), kMagic, size_t(magic)) != 0) {
        if (data.startsWith(kMagicStem))
            throw Error(err::File, Messages::tr("The recovery record was written by another version of Chertezh."));
        damaged(Messages::tr("it is not a Chertezh recovery record"));
    }
    std::vector<QByteArrayView> out;
    qsizetype pos = magic;
    while (pos < data.size()) {
        const qsizetype headerEnd = data.indexOf('\n', pos);
        // A header is '@', a decimal length, a space and 8 hex digits; for example "@1234
        // 0a1b2c3d" is 14 bytes, so more than 32 cannot be a header.
        if (headerEnd < 0 || headerEnd - pos > 32) {
            // A header cut off at the end of the data, after at least one whole frame, is treated
            // like an unfinished frame. Before any frame it is damage.
            if (headerEnd < 0 && data.size() - pos <= 32 && !out.empty())
                break; // a header cut short
            damaged(Messages::tr("frame %1 has no valid header").arg(out.size() + 1));
        }
        const char* p = data.data() + pos;
        const char* end = data.data() + headerEnd;
        qint64 length = -1;
        quint32 sum = 0;
        if (*p != '@')
            damaged(Messages::tr("frame %1 has no valid header").arg(out.size() + 1));
        auto r = std::from_chars(p + 1, end, length);
        // The length must be followed directly by one space. from_chars takes a leading '-', so
        // negative lengths are refused by the test instead.
        if (r.ec != std::errc() || length < 0 || r.ptr == end || *r.ptr != ' ')
            damaged(Messages::tr("frame %1 has no valid length").arg(out.size() + 1));
        auto s = std::from_chars(r.ptr + 1, end, sum, 16);
        // Exactly 8 hex digits ending at the newline, as frame() writes them zero-padded.
        if (s.ec != std::errc() || s.ptr != end || end - (r.ptr + 1) != 8)
            damaged(Messages::tr("frame %1 has no valid check sum").arg(out.size() + 1));
        const qsizetype start = headerEnd + 1;
        // The payload needs length bytes plus its closing newline. Written as a subtraction so
        // that a huge length cannot overflow: with 100 bytes and start 20, a length of 80 is cut
        // short (80 > 79).
        if (length > data.size() - start - 1) {
            if (out.empty())
                damaged(Messages::tr("it is cut short in its first frame"));
            break; // never completed: the changes in it were not yet written
        }
        const QByteArrayView payload = data.sliced(start, qsizetype(length));
        if (data[start + qsizetype(length)] != '\n')
            damaged(Messages::tr("frame %1 does not end where its length says").arg(out.size() + 1));
        if (crc32(payload) != sum)
            damaged(Messages::tr("frame %1 does not match its check sum").arg(out.size() + 1));
        out.push_back(payload);
        // readInfo stops after the meta frame, so the bytes it read need hold nothing more.
        if (firstOnly)
            break;
        pos = start + qsizetype(length) + 1;
    }
    if (out.empty())
        damaged(Messages::tr("it holds no frame"));
    return out;
}

RecoveryInfo readMeta(QByteArrayView payload)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &error);
    const QJsonObject o = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || o.value(QStringLiteral("format")).toString() != QLatin1String("chertezh-recovery"))
        damaged(Messages::tr("its meta data is not readable"));
    // A readable meta object of the wrong version gets the other-version message, not the damage
    // one.
    if (o.value(QStringLiteral("version")).toInt(-1) != kVersion)
        throw Error(err::File, Messages::tr("The recovery record was written by another version of Chertezh."));
    RecoveryInfo info;
    const QJsonValue file = o.value(QStringLiteral("file"));
    const QJsonValue size = o.value(QStringLiteral("fileSize"));
    const QJsonValue modified = o.value(QStringLiteral("fileModified"));
    // Whole numbers a double holds exactly; anything else (1e300, a fraction) is damage,
    // not a value to cast.
    const auto whole = [](const QJsonValue &v) {
        const double d = v.toDouble();
        return v.isDouble() && std::abs(d) <= 9007199254740992.0 && d == std::trunc(d);
    };
    if (!file.isString() || !whole(size) || !whole(modified))
        damaged(Messages::tr("its meta data is not readable"));
    info.file = file.toString();
    // An empty name stands for an untitled drawing; any other name must be an absolute path of at
    // most 4096 UTF-16 units.
    if (!info.file.isEmpty() && (!QDir::isAbsolutePath(info.file) || info.file.size() > 4096))
        damaged(Messages::tr("it names no valid file"));
    info.fileSize = qint64(size.toDouble());
    info.fileModified = qint64(modified.toDouble());
    return info;
}

// One JSON object and nothing after it, brackets matched (the shape itself is read
// by the drawing file's reader): a line cannot reach into the drawing around it.
bool isOneObject(QByteArrayView text)
{
    // Strings are tracked so that brackets inside them do not count. A backslash skips the next
    // byte, so an escaped quote does not end a string. For example, {"a":"}"} passes: the quoted
    // brace is skipped and the outer brace closes on the last byte.
    if (text.isEmpty() || text.front() != '{')
        return false;
    char open[kMaxShapeDepth];
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (depth == kMaxShapeDepth)
                return false;
            open[depth++] = c;
        } else if (c == '}' || c == ']') {
            if (depth == 0 || open[--depth] != (c == '}' ? '{' : '['))
                return false;
            // The outermost close must be the last byte, so "{}x" and "{}{}" are refused.
            if (depth == 0 && i + 1 != text.size())
                return false;
        }
    }
    // Text that never closes its brackets, or ends inside a string, is refused.
    return depth == 0 && !inString;
}

QString badId(const char* what)
{
    return std::strcmp(what, "page") == 0 ? Messages::tr("it holds a bad page ID") : Messages::tr("it holds a bad shape ID");
}

int readId(QByteArrayView text, const char* what)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts no leading space or '+', and r.ptr must reach the end, so "12x" is
    // refused. IDs run from 1 to below kMaxId.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1 || v >= kMaxId)
        damaged(badId(what));
    return v;
}

int jsonId(const QJsonValue& v, const char* what)
{
    const double d = v.toDouble(0);
    // A JSON number is a double. A non-number reads as 0 and fails, and range and wholeness are
    // checked on the double before the cast.
    if (!v.isDouble() || d < 1 || d >= kMaxId || d != std::floor(d))
        damaged(badId(what));
    return int(d);
}

// A shape's place in its page's stacking order: any 64-bit integer. Ranks may tie in
// a record (a restack whose changes were cut between two frames); ties go by ID.
bool readRank(QByteArrayView text, qint64* rank)
{
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *rank);
    // from_chars accepts a leading '-', so negative ranks are valid.
    return !text.isEmpty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

struct RecordedShape {
    qint64 rank = 0;
    // A view into the record's bytes, valid only while those bytes live; fromBytes keeps its
    // `record` argument alive throughout.
    QByteArrayView json;
};

struct PageRecord {
    QString name;
    int nextId = 1;
    // Keyed by shape ID, so a later line for the same shape replaces the earlier one.
    std::map<int, RecordedShape> shapes;
};

} // namespace

bool RecoveryInfo::fileChangedOnDisk() const
{
    // An untitled drawing, or a negative recorded size, never counts as changed. Otherwise the
    // file counts as changed if it is gone or its size or modification time differs from the
    // recorded values.
    if (file.isEmpty() || fileSize < 0)
        return false;
    const QFileInfo now(file);
    return !now.exists() || now.size() != fileSize
           || now.lastModified().toMSecsSinceEpoch() != fileModified;
}

QString Recovery::defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG_STATE_HOME is used only when set to an absolute path; otherwise the default under the
    // home folder applies.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/chertezh/recovery");
}

RecoveryInfo Recovery::readInfo(const QString& recordPath)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(err::File, Messages::tr("Cannot open \"%1\": %2").arg(recordPath, file.errorString()));
    const QByteArray start = file.read(kMaxMetaBytes + 64);
    // frames throws when there is no frame, so front() always exists.
    RecoveryInfo info = readMeta(frames(start, true).front());
    info.record = recordPath;
    info.changedAt = QFileInfo(recordPath).lastModified().toMSecsSinceEpoch();
    return info;
}

RecoveryInfo Recovery::load(Document& document, const QString& recordPath)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(err::File, Messages::tr("Cannot open \"%1\": %2").arg(recordPath, file.errorString()));
    if (!QFileInfo(recordPath).isFile())
        throw Error(err::File, Messages::tr("Cannot open \"%1\": it is not a file.").arg(recordPath));
    const qint64 max = FileFormat::maxFileSize();
    if (file.size() > max)
        throw Error(err::File, Messages::tr("The recovery record \"%1\" is too large to open on this computer.")
                                   .arg(recordPath));
    // What the file holds, not the bound: a buffer of the bound would be allocated
    // and cleared whatever the record's size.
    const QByteArray data = file.read(std::min(file.size(), max));
    RecoveryInfo info = fromBytes(document, data);
    info.record = recordPath;
    info.changedAt = QFileInfo(recordPath).lastModified().toMSecsSinceEpoch();
    return info;
}

RecoveryInfo Recovery::fromBytes(Document& document, const QByteArray& record)
{
    // fromBytes can be handed bytes directly, so it repeats the size bound that load applies to
    // the file.
    if (record.size() > FileFormat::maxFileSize())
        damaged(Messages::tr("it is too large"));
    const std::vector<QByteArrayView> parts = frames(record, false);
    RecoveryInfo info = readMeta(parts.front());
    // The meta frame alone means the host stopped before writing the drawing.
    if (parts.size() < 2)
        damaged(Messages::tr("it holds no drawing"));

    std::vector<int> order;                 // pages in drawing order
    std::map<int, PageRecord> pages;
    int activePage = 0;
    int nextPageId = 0;
    QJsonValue defaultStyle;                // the newest frame's; checked by the file's reader
    // Each frame's header line carries the page list, active page, next page ID and default style;
    // later frames override earlier ones.
    for (size_t f = 1; f < parts.size(); ++f) {
        const QByteArrayView payload = parts[f];
        qsizetype lineEnd = payload.indexOf('\n');
        if (lineEnd < 0)
            lineEnd = payload.size();
        QJsonParseError error;
        const QJsonDocument headDoc = QJsonDocument::fromJson(payload.first(lineEnd).toByteArray(), &error);
        const QJsonObject head = headDoc.object();
        const QJsonValue full = head.value(QStringLiteral("full"));
        if (error.error != QJsonParseError::NoError || !headDoc.isObject() || !full.isBool())
            damaged(Messages::tr("frame %1 has no valid header line").arg(f + 1));
        // Only the first drawing frame must be full; later partial frames build on it.
        if (f == 1 && !full.toBool())
            damaged(Messages::tr("it does not start with the whole drawing"));
        // A full frame restarts the state, dropping every shape read from earlier frames.
        if (full.toBool())
            pages.clear();
        defaultStyle = head.value(QStringLiteral("defaultStyle"));
        activePage = jsonId(head.value(QStringLiteral("activePage")), "page");
        nextPageId = jsonId(head.value(QStringLiteral("nextPageId")), "page");
        const QJsonValue list = head.value(QStringLiteral("pages"));
        if (!list.isArray() || list.toArray().isEmpty())
            damaged(Messages::tr("frame %1 has no page list").arg(f + 1));
        // Pages are rebuilt from this frame's list. Unlisted pages are dropped with their shapes;
        // listed ones keep earlier shapes but take the new name and nextId. For example, with
        // pages {1, 2} and list [[2,"B",5],[3,"C",1]], page 1 goes, page 2 keeps its shapes and
        // page 3 starts empty.
        std::map<int, PageRecord> next;
        order.clear();
        for (const QJsonValue& pv : list.toArray()) {
            const QJsonArray p = pv.toArray();
            if (!pv.isArray() || p.size() != 3 || !p[1].isString())
                damaged(Messages::tr("frame %1 has a bad page entry").arg(f + 1));
            const int id = jsonId(p[0], "page");
            if (next.count(id))
                damaged(Messages::tr("frame %1 lists page %2 twice").arg(f + 1).arg(id));
            auto it = pages.find(id);
            PageRecord page = it != pages.end() ? std::move(it->second) : PageRecord{};
            page.name = p[1].toString();
            page.nextId = jsonId(p[2], "shape");
            next.emplace(id, std::move(page));
            order.push_back(id);
        }
        pages = std::move(next);
        // A flat list of page and shape ID pairs, with removals on pages not in the drawing
        // ignored. Removals are applied before this frame's shape lines, so a shape removed and
        // written again in the same frame survives.
        const QJsonValue removed = head.value(QStringLiteral("removed"));
        if (!removed.isUndefined()) {
            const QJsonArray r = removed.toArray();
            if (!removed.isArray() || r.size() % 2 != 0)
                damaged(Messages::tr("frame %1 has a bad list of removed shapes").arg(f + 1));
            for (qsizetype i = 0; i < r.size(); i += 2) {
                const auto it = pages.find(jsonId(r[i], "page"));
                if (it != pages.end())
                    it->second.shapes.erase(jsonId(r[i + 1], "shape"));
            }
        }
        // Each line is "page shape rank json". Only the first three spaces split it, so the JSON
        // may itself hold spaces.
        for (qsizetype pos = lineEnd + 1; pos < payload.size();) {
            qsizetype end = payload.indexOf('\n', pos);
            if (end < 0)
                end = payload.size();
            const QByteArrayView line = payload.sliced(pos, end - pos);
            pos = end + 1;
            const qsizetype a = line.indexOf(' ');
            const qsizetype b = a < 0 ? -1 : line.indexOf(' ', a + 1);
            const qsizetype c = b < 0 ? -1 : line.indexOf(' ', b + 1);
            if (c < 0)
                damaged(Messages::tr("frame %1 has a bad shape line").arg(f + 1));
            const int pageId = readId(line.first(a), "page");
            const int shapeId = readId(line.sliced(a + 1, b - a - 1), "shape");
            qint64 rank = 0;
            if (!readRank(line.sliced(b + 1, c - b - 1), &rank))
                damaged(Messages::tr("shape %1 of page %2 has no valid stacking rank").arg(shapeId).arg(pageId));
            const QByteArrayView shape = line.sliced(c + 1);
            if (!isOneObject(shape))
                damaged(Messages::tr("shape %1 of page %2 is not one object").arg(shapeId).arg(pageId));
            const auto it = pages.find(pageId);
            if (it == pages.end())
                damaged(Messages::tr("shape %1 is on page %2, which is not in the drawing").arg(shapeId).arg(pageId));
            // Replaces any earlier version of the shape, its rank included.
            it->second.shapes[shapeId] = {rank, shape};
        }
    }

    // The drawing as its file would hold it, read by the file's reader with all its checks.
    QByteArray json;
    // A capacity hint: 256 bytes for the fixed text plus each shape's JSON and its ",\n"
    // separator. Page entries are not counted.
    qsizetype size = 256;
    for (const auto& [id, page] : pages)
        for (const auto& [shapeId, shape] : page.shapes)
            size += shape.json.size() + 2;
    json.reserve(size);
    json += "{\"format\":\"";
    json += FileFormat::kFormatName;
    // The version written depends on whether the last frame's header had a defaultStyle.
    json += defaultStyle.isUndefined() ? "\",\"version\":2,\"activePage\":" : "\",\"version\":3,\"activePage\":";
    json += QByteArray::number(activePage);
    json += ",\"nextPageId\":";
    json += QByteArray::number(nextPageId);
    if (!defaultStyle.isUndefined()) {
        json += ",\"defaultStyle\":";
        json += defaultStyle.isObject() ? QJsonDocument(defaultStyle.toObject()).toJson(QJsonDocument::Compact)
                                        : QByteArray("null"); // refused by the reader
    }
    json += ",\"pages\":[";
    bool firstPage = true;
    for (const int id : order) {
        const PageRecord& page = pages.at(id);
        json += firstPage ? "\n{\"id\":" : ",\n{\"id\":";
        firstPage = false;
        json += QByteArray::number(id);
        json += ",\"name\":";
        // Escapes the name by writing it as a one-element JSON array and cutting off the brackets,
        // so ["Page 1"] yields "Page 1" with its quotes.
        json += QJsonDocument(QJsonArray{page.name}).toJson(QJsonDocument::Compact).chopped(1).sliced(1);
        json += ",\"nextId\":";
        json += QByteArray::number(page.nextId);
        json += ",\"shapes\":[";
        // The file lists a page's shapes bottom to top.
        std::vector<std::pair<qint64, int>> stacked;
        stacked.reserve(page.shapes.size());
        for (const auto& [shapeId, shape] : page.shapes)
            stacked.emplace_back(shape.rank, shapeId);
        // Pairs sort by rank, then by ID, which settles tied ranks by ID.
        std::sort(stacked.begin(), stacked.end());
        bool firstShape = true;
        for (const auto& [rank, shapeId] : stacked) {
            json += firstShape ? "\n" : ",\n";
            firstShape = false;
            json += page.shapes.at(shapeId).json;
        }
        json += "]}";
    }
    json += "]}\n";
    // Any error from the drawing file's reader is rewrapped as a File error about the recovery
    // record.
    try {
        FileFormat::fromJson(document, json);
    } catch (const Error& e) {
        throw Error(err::File, Messages::tr("The recovery record cannot be used: %1").arg(e.message()));
    }
    return info;
}

} // namespace model
