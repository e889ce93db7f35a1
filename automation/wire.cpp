/*
 * Carries automation calls between client and host over D-Bus and turns them back into op names
 * with QVariant arguments. A generic batch is a list of named calls whose reader counts it and
 * refuses oversize before unpacking. A typed batch gives each call a one-byte code from kOps and
 * packs its arguments into int, double and string-table columns. TypedBatchWriter fills those
 * columns and take hands them over. TypedBatchReader::open checks every column before next unpacks
 * any call, and readTypedBatch runs the two in order. toWire and fromWire convert single values,
 * and registerWireTypes must run before any of these types cross the bus.
 */
#include "wire.h"

#include <QCryptographicHash>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QStringList>
#include <QSysInfo>
#include <QtEndian>
#include <cstring>
#include <limits>
#include <vector>

// A call travels as a D-Bus structure holding its op name and then its argument list; the reading
// operator below expects the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const chz::BatchCall& call)
{
    arg.beginStructure();
    arg << call.op << call.args;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, chz::BatchCall& call)
{
    arg.beginStructure();
    arg >> call.op >> call.args;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const chz::PageInfo& page)
{
    arg.beginStructure();
    arg << page.id << page.name;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, chz::PageInfo& page)
{
    arg.beginStructure();
    arg >> page.id >> page.name;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const chz::CallError& error)
{
    arg.beginStructure();
    arg << error.name << error.message;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, chz::CallError& error)
{
    arg.beginStructure();
    arg >> error.name >> error.message;
    arg.endStructure();
    return arg;
}

namespace chz {

namespace {

// A batch as the host reads it. The calls are counted first on a copy of the
// argument, skipping each without unpacking it (a skip reads only lengths), so a
// batch of a million calls is refused in milliseconds instead of being unpacked
// whole; a call's arguments are unpacked only up to one more than any operation takes.
void readBatch(const QDBusArgument& arg, void* data)
{
    BatchCallList& calls = *static_cast<BatchCallList*>(data);
    calls.clear();
    // count ends at most one past kMaxBatchCalls, because the loop stops as soon as the limit is
    // exceeded instead of walking the rest of the array.
    qsizetype count = 0;
    {
        const QDBusArgument probe(arg);
        probe.beginArray();
        while (!probe.atEnd() && count <= kMaxBatchCalls) {
            probe.beginStructure();
            probe.endStructure();
            ++count;
        }
        probe.endArray();
    }
    arg.beginArray();
    // An oversized batch becomes one call named kOversizedBatchOp with no arguments, so the caller
    // gets a one-item list instead of a huge one.
    if (count > kMaxBatchCalls) {
        calls.append(BatchCall{QString::fromLatin1(kOversizedBatchOp), {}});
        arg.endArray(); // leaves the rest unread
        return;
    }
    calls.reserve(count);
    while (!arg.atEnd()) {
        BatchCall call;
        arg.beginStructure();
        arg >> call.op;
        arg.beginArray();
        while (!arg.atEnd() && call.args.size() <= kMaxCallArgs) {
            QDBusVariant v;
            arg >> v;
            // Each argument arrives wrapped in a D-Bus variant and only the inner value is kept.
            // For compound values that value can still be a QDBusArgument, which fromWire decodes
            // later.
            call.args.append(v.variant());
        }
        arg.endArray();
        arg.endStructure();
        calls.append(std::move(call));
    }
    arg.endArray();
}

void writeBatch(QDBusArgument& arg, const void* data)
{
    arg << *static_cast<const BatchCallList*>(data);
}

} // namespace

namespace {

// Every operation of org.chertezh.Host1 that a batch may carry, with its signature.
// Codes are positions here: new operations go at the end.
constexpr OpSpec kOps[] = {
    {"ActivePage", "", 'i'},
    {"ActivePageName", "", 's'},
    {"CheckActivePage", "i", '-'},
    {"DocumentId", "", 's'},
    {"CheckDocument", "s", '-'},
    {"Pages", "", 'v'},
    {"SetActivePage", "i", '-'},
    {"AddPage", "s", 'i'},
    {"RenamePage", "is", '-'},
    {"RemovePage", "i", '-'},
    {"ShapeCount", "i", 'i'},
    {"ShapeIds", "i", 'v'},
    {"Item", "is", 'i'},
    {"ItemFromID", "ii", 'i'},
    {"DrawRectangle", "idddd", 'i'},
    {"DrawOval", "idddd", 'i'},
    {"DrawLine", "idddd", 'i'},
    {"Name", "is", 's'},
    {"ID", "is", 'i'},
    {"OneD", "is", 'i'},
    {"Duplicate", "is", 'i'},
    {"Delete", "is", '-'},
    {"Text", "is", 's'},
    {"SetText", "iss", '-'},
    {"FillStyle", "is", 's'},
    {"LineStyle", "is", 's'},
    {"SetFillStyle", "iss", '-'},
    {"SetLineStyle", "iss", '-'},
    {"ResultIU", "iss", 'd'},
    {"SetResultIU", "issd", '-'},
    {"Formula", "iss", 's'},
    {"SetFormula", "isss", '-'},
    {"SetFormulaForce", "isss", '-'},
    {"Select", "isi", '-'},
    {"DeselectAll", "", '-'},
    {"SelectionCount", "", 'i'},
    {"SelectionIds", "", 'v'},
    {"BeginUndoScope", "s", '-'},
    {"EndUndoScope", "", '-'},
    {"Undo", "", '-'},
    {"Redo", "", '-'},
    {"Open", "s", '-'},
    {"Save", "s", '-'},
    {"SetFormulaForceSum", "issds", '-'},
    {"DeleteShapes", "iIs", 'i'},
    {"WindowId", "", 'v'},
    {"BringToFront", "iI", '-'},
    {"BringForward", "iI", '-'},
    {"SendBackward", "iI", '-'},
    {"SendToBack", "iI", '-'},
    {"StackOrder", "i", 'v'},
    {"Align", "iIs", '-'},
    {"Distribute", "iIs", '-'},
    {"CellNames", "", 'v'},
    {"ExportPage", "is", '-'},
    {"Group", "iI", 'i'},
    {"Ungroup", "ii", 'v'},
    {"Members", "ii", 'v'},
    {"PageResultIU", "iss", 'd'},
    {"DrawPath", "is", 'i'},
    {"PathData", "ii", 's'},
    // ShowPickHint, ClearPickHint and OpenDiscarding are left out on purpose: a client
    // sends them in the generic form, where a host that does not know them refuses only
    // that call (a typed batch with an unknown op code is refused whole).
};
// Valid codes run from 0 to kOpCount - 1. The static_assert keeps every code below the continue
// bit, so a code and that flag can share one op byte without overlapping.
constexpr int kOpCount = int(sizeof(kOps) / sizeof(kOps[0]));
static_assert(kOpCount < kContinueBit);

// A list of ints longer than this is refused by the writer (the bus carries at most
// 64 MiB in one array).
constexpr qsizetype kMaxIntList = 4 * 1024 * 1024;

// Int passes directly; the other listed integer types pass only if the value fits in int, and
// every other type fails. For example, qlonglong(1) << 40 is 1099511627776, above INT_MAX, so it
// is refused. The ULongLong test checks the unsigned value itself.
bool intArg(const QVariant& v, int* out)
{
    switch (v.typeId()) {
    case QMetaType::Int:
        *out = v.toInt();
        return true;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong x = v.toLongLong(&ok);
        if (!ok || x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()
            || (v.typeId() == QMetaType::ULongLong && v.toULongLong() > qulonglong(std::numeric_limits<int>::max())))
            return false;
        *out = int(x);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// The name-to-code table is built once, on first use, from kOps positions, so "ActivePage" is 0
// and "Duplicate" is 20. Any name not in the table gives -1.
int opCode(const QString& name)
{
    static const QHash<QString, int> codes = [] {
        QHash<QString, int> h;
        for (int i = 0; i < kOpCount; ++i)
            h.insert(QString::fromLatin1(kOps[i].name), i);
        return h;
    }();
    return codes.value(name, -1);
}

// Returns nullptr for any code outside the table; this is how the reader detects an unknown op
// byte.
const OpSpec* opSpec(int code) { return code >= 0 && code < kOpCount ? &kOps[code] : nullptr; }

int opSpecCount() { return kOpCount; }

// Returns s's index in the batch's string table, adding s on first sight. Its UTF-8 bytes are
// appended to text, and its byte count to textLengths, whose size before the append is the index.
// In the round-trip test, "primary" gets index 2 and later calls reuse it.
int TypedBatchWriter::stringIndex(const QString& s)
{
    const auto it = strings_.constFind(s);
    if (it != strings_.constEnd())
        return *it;
    const int index = int(batch_.textLengths.size());
    const QByteArray utf8 = s.toUtf8();
    batch_.text += utf8;
    batch_.textLengths.append(int(utf8.size()));
    strings_.insert(s, index);
    return index;
}

// Returns false without touching the batch when the name is unknown, the argument count differs
// from the signature, or any argument has the wrong type for its letter.
bool TypedBatchWriter::add(const QString& op, const QVariantList& args, bool continueOnError)
{
    const int code = opCode(op);
    if (code < 0)
        return false;
    const char* kinds = kOps[code].args;
    if (qsizetype(std::strlen(kinds)) != args.size())
        return false;
    // Checked first, so that a refused call leaves the batch as it was.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        int dummy = 0;
        switch (kinds[i]) {
        case 'i':
            if (!intArg(v, &dummy))
                return false;
            break;
        case 'd':
            if (v.typeId() != QMetaType::Double && !intArg(v, &dummy))
                return false;
            break;
        case 's':
            if (v.typeId() != QMetaType::QString)
                return false;
            break;
        // Only a QList<int> qualifies, not a QVariantList of ints, and it may hold at most
        // kMaxIntList items.
        case 'I':
            if (v.metaType() != QMetaType::fromType<QList<int>>() || v.value<QList<int>>().size() > kMaxIntList)
                return false;
            break;
        default:
            return false;
        }
    }
    // The op byte holds the code in its low bits, plus the continue bit when continueOnError is
    // set.
    batch_.ops.append(char(code | (continueOnError ? kContinueBit : 0)));
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        int n = 0;
        switch (kinds[i]) {
        case 'i':
            intArg(v, &n);
            batch_.ints.append(n);
            break;
        case 'd':
            batch_.doubles.append(v.toDouble());
            break;
        case 's':
            batch_.ints.append(stringIndex(v.toString()));
            break;
        // A list puts its length and then its items in the int column. DeleteShapes with page 0
        // and list {7, 8, 9} adds 0, 3, 7, 8, 9, and then the text's string index.
        case 'I': {
            const QList<int> list = v.value<QList<int>>();
            batch_.ints.append(int(list.size()));
            batch_.ints.append(list);
            break;
        }
        }
    }
    return true;
}

// Clearing the string map makes the next batch start its own table, since the indices the map held
// refer to the text just handed over.
TypedBatch TypedBatchWriter::take()
{
    strings_.clear();
    return std::exchange(batch_, TypedBatch());
}

// On a little-endian machine the ints already have the wire layout in memory and are copied in one
// go; on other machines each int is written byte-swapped. The empty check skips memcpy when there
// is nothing to copy.
QByteArray packInts(const QList<int>& values)
{
    QByteArray bytes(values.size() * qsizetype(sizeof(qint32)), Qt::Uninitialized);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        if (!values.isEmpty())
            std::memcpy(bytes.data(), values.constData(), size_t(bytes.size()));
    } else {
        for (qsizetype i = 0; i < values.size(); ++i)
            qToLittleEndian<qint32>(values[i], bytes.data() + i * 4);
    }
    return bytes;
}

// Doubles travel as their 64-bit patterns, so -0.0 and every other value keep their exact bits. On
// big-endian machines each pattern is copied into an integer before it is stored little-endian.
QByteArray packDoubles(const QList<double>& values)
{
    static_assert(sizeof(double) == sizeof(quint64));
    QByteArray bytes(values.size() * qsizetype(sizeof(double)), Qt::Uninitialized);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        if (!values.isEmpty())
            std::memcpy(bytes.data(), values.constData(), size_t(bytes.size()));
    } else {
        for (qsizetype i = 0; i < values.size(); ++i) {
            quint64 bits;
            std::memcpy(&bits, &values[i], sizeof bits);
            qToLittleEndian<quint64>(bits, bytes.data() + i * 8);
        }
    }
    return bytes;
}

// The list is cleared before the size check, so a failed call leaves it empty. A byte count that
// is not a multiple of 4 fails, and zero bytes give an empty list.
bool unpackInts(const QByteArray& bytes, QList<int>* values)
{
    values->clear();
    if (bytes.size() % qsizetype(sizeof(qint32)) != 0)
        return false;
    values->resize(bytes.size() / qsizetype(sizeof(qint32)));
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        if (!bytes.isEmpty())
            std::memcpy(values->data(), bytes.constData(), size_t(bytes.size()));
    } else {
        for (qsizetype i = 0; i < values->size(); ++i)
            (*values)[i] = qFromLittleEndian<qint32>(bytes.constData() + i * 4);
    }
    return true;
}

bool unpackDoubles(const QByteArray& bytes, QList<double>* values)
{
    values->clear();
    if (bytes.size() % qsizetype(sizeof(double)) != 0)
        return false;
    values->resize(bytes.size() / qsizetype(sizeof(double)));
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        if (!bytes.isEmpty())
            std::memcpy(values->data(), bytes.constData(), size_t(bytes.size()));
    } else {
        for (qsizetype i = 0; i < values->size(); ++i) {
            const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + i * 8);
            std::memcpy(&(*values)[i], &bits, sizeof bits);
        }
    }
    return true;
}

// Slot 2 * code holds the plain name and the next slot holds it with kContinueMark in front. For
// Delete, code 21, a byte with the continue bit picks slot 43. The code is not range-checked here,
// so the byte must be one that open accepted.
const QString& TypedBatchReader::name(quint8 opByte)
{
    // Each name (plain and marked to go on after an error) made once, shared by every call.
    static const std::vector<QString> names = [] {
        std::vector<QString> all;
        for (int i = 0; i < kOpCount; ++i) {
            all.push_back(QString::fromLatin1(kOps[i].name));
            all.push_back(kContinueMark + all.back());
        }
        return all;
    }();
    return names[2 * (opByte & ~kContinueBit) + ((opByte & kContinueBit) ? 1 : 0)];
}

// Checks the call limit, the string table against the text, each signature against the columns,
// leftover values and the string count. Only when all of these pass does it decode the strings and
// keep a pointer to batch, which must outlive every call to next.
bool TypedBatchReader::open(const TypedBatch& batch, QString* error)
{
    batch_ = nullptr;
    strings_.clear();
    call_ = nextInt_ = nextDouble_ = 0;
    auto fail = [this, error](const QString& message) {
        strings_.clear();
        *error = message;
        return false;
    };
    if (batch.ops.size() > kMaxBatchCalls)
        return fail(QStringLiteral("A batch holds at most %1 calls; this one has more. Nothing was run.").arg(kMaxBatchCalls));
    // The string table: lengths must add up to the text exactly.
    qsizetype textBytes = 0;
    // Comparing against the bytes still unclaimed avoids overflowing textBytes. With text "ab",
    // lengths {3} fail here, and {-1, 3} fail on the -1.
    for (int length : batch.textLengths) {
        if (length < 0 || length > batch.text.size() - textBytes)
            return fail(QStringLiteral("The batch's string table does not match its text."));
        textBytes += length;
    }
    // Lengths {1} pass the loop but cover only one of the two bytes, so they fail here.
    if (textBytes != batch.text.size())
        return fail(QStringLiteral("The batch's string table does not match its text."));
    // Every call takes what its signature names, and all columns are used up: checked
    // whole before a call is read, so that a malformed batch runs nothing.
    const qsizetype stringCount = batch.textLengths.size();
    qsizetype ints = 0, doubles = 0, stringArgs = 0;
    // Advances one counter per column exactly as next will: 'd' takes a double and every other
    // letter takes an int. An 's' value must be a valid table index, and an 'I' value is a length
    // whose items are then skipped.
    for (qsizetype c = 0; c < batch.ops.size(); ++c) {
        const quint8 byte = quint8(batch.ops[c]);
        const OpSpec* spec = opSpec(byte & ~kContinueBit);
        if (!spec)
            return fail(QStringLiteral("Call %1 of the batch has an unknown operation code %2.").arg(c + 1).arg(byte));
        for (const char* k = spec->args; *k; ++k) {
            if (*k == 'd') {
                if (doubles >= batch.doubles.size())
                    return fail(QStringLiteral("The batch has fewer numbers than its calls take."));
                ++doubles;
                continue;
            }
            if (ints >= batch.ints.size())
                return fail(QStringLiteral("The batch has fewer integers than its calls take."));
            const int v = batch.ints[ints++];
            if (*k == 's' && (v < 0 || v >= stringCount))
                return fail(QStringLiteral("Call %1 of the batch names a string it does not carry.").arg(c + 1));
            stringArgs += *k == 's';
            if (*k == 'I') {
                // The length must fit in the ints still unread. DeleteShapes with ints {0, 1000,
                // 1, 0} has two left after the length, so 1000 fails, and so does -1.
                if (v < 0 || v > batch.ints.size() - ints)
                    return fail(QStringLiteral("Call %1 of the batch has a list longer than the batch.").arg(c + 1));
                ints += v;
            }
        }
    }
    // Every column must be used up exactly: Duplicate given ints {0, 0, 5} leaves the 5 unread.
    if (ints != batch.ints.size() || doubles != batch.doubles.size())
        return fail(QStringLiteral("The batch carries more values than its calls take."));
    // Each string of the table costs the host far more than its bytes in the message
    // (an empty one 4 bytes there, a QString here): a table larger than the calls'
    // string arguments would let a small message take a lot of memory. A writer that
    // shares repeated strings never sends more.
    if (stringCount > stringArgs)
        return fail(QStringLiteral("The batch's string table has more strings (%1) than its calls take (%2).")
                        .arg(stringCount).arg(stringArgs));
    strings_.reserve(stringCount);
    qsizetype at = 0;
    for (int length : batch.textLengths) {
        strings_.append(QString::fromUtf8(batch.text.constData() + at, length));
        at += length;
    }
    batch_ = &batch;
    return true;
}

// Unpacks the next call into args and returns its raw op byte, continue bit included. It reads
// with no bounds checks, relying on open having proved that the columns hold exactly what the
// signatures take.
quint8 TypedBatchReader::next(QVariantList& args)
{
    Q_ASSERT(batch_ && call_ < batch_->ops.size());
    const quint8 byte = quint8(batch_->ops[call_++]);
    args.clear(); // keeps its storage
    for (const char* k = opSpec(byte & ~kContinueBit)->args; *k; ++k) {
        if (*k == 'd') {
            args.append(batch_->doubles[nextDouble_++]);
            continue;
        }
        const int v = batch_->ints[nextInt_++];
        if (*k == 'i') {
            args.append(v);
        } else if (*k == 's') {
            args.append(strings_[v]);
        } else { // 'I'
            args.append(QVariant::fromValue(batch_->ints.mid(nextInt_, v)));
            nextInt_ += v;
        }
    }
    return byte;
}

// Only when open accepts the batch does this turn every call into a shared name and an argument
// list. On failure, calls stays empty and error holds the reader's message.
bool readTypedBatch(const TypedBatch& batch, QList<BatchCall>* calls, QString* error)
{
    calls->clear();
    TypedBatchReader reader;
    if (!reader.open(batch, error))
        return false;
    calls->reserve(reader.size());
    for (qsizetype c = 0; c < reader.size(); ++c) {
        BatchCall call;
        call.op = TypedBatchReader::name(reader.next(call.args));
        calls->append(std::move(call));
    }
    return true;
}

void registerWireTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<BatchCall>();
        qDBusRegisterMetaType<BatchCallList>();
        // Replaces the list marshalling just registered for BatchCallList with writeBatch and
        // readBatch, so incoming batches go through the counting reader.
        QDBusMetaType::registerMarshallOperators(QMetaType::fromType<BatchCallList>(), writeBatch, readBatch);
        qDBusRegisterMetaType<PageInfo>();
        qDBusRegisterMetaType<PageList>();
        qDBusRegisterMetaType<CallError>();
        qDBusRegisterMetaType<QList<CallError>>();
        qRegisterMetaType<QList<CallError>>("QList<chz::CallError>");
        // QtDBus finds slots by parameter type names; the typedefs need their names known.
        qRegisterMetaType<BatchCallList>("chz::BatchCallList");
        qRegisterMetaType<PageList>("chz::PageList");
        return true;
    }();
    (void)done;
}

// "1.2" becomes "h_1_002e2", an element that starts with a letter. '_' is escaped too, so "p12_3"
// and "p12.3" stay apart. An element over 200 characters is replaced by "s_" and 40 hex digits of
// SHA-1, which keeps the whole name well under 255 characters.
QString addonServiceName(const QString& hostService)
{
    const QString base = QStringLiteral("org.chertezh.Massiv");
    if (hostService == QLatin1String(kServiceName))
        return base;
    // One more name element, valid whatever the host's name holds ([A-Za-z0-9_], not
    // starting with a digit) and one to one: any other character, "_" included, is
    // written as "_" and its four hex digits. A name too long for the bus's 255 characters
    // is hashed instead.
    QString element = QStringLiteral("h_");
    for (const QChar c : hostService) {
        // isLetterOrNumber alone would pass non-ASCII letters such as ü, which bus names cannot
        // hold, hence the code-point check.
        if (c.unicode() < 128 && c.isLetterOrNumber())
            element += c;
        else
            element += QStringLiteral("_%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (element.size() > 200)
        element = QStringLiteral("s_") + QString::fromLatin1(
            QCryptographicHash::hash(hostService.toUtf8(), QCryptographicHash::Sha1).toHex());
    return base + QLatin1Char('.') + element;
}

// Writes the converted value to out, which may be value itself. An invalid QVariant is sent as an
// empty QByteArray, which fromWire turns back into an invalid QVariant. Lists are converted item
// by item and fail if any item fails.
bool toWire(const QVariant& value, QVariant* out)
{
    switch (value.typeId()) { // what almost every call carries
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::QString:
        if (out != &value)
            *out = value;
        return true;
    default:
        break;
    }
    if (!value.isValid()) {
        *out = QVariant::fromValue(QByteArray());
        return true;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            if (!toWire(item, &item))
                return false;
        *out = list;
        return true;
    }
    // Anything QtDBus can marshal by itself (basic types, QList<int>, CallError, ...).
    if (!QDBusMetaType::typeToSignature(value.metaType()))
        return false;
    *out = value;
    return true;
}

namespace {

template <class T>
bool castTo(const QDBusArgument& arg, QVariant* out)
{
    T v;
    arg >> v;
    *out = QVariant::fromValue(v);
    return true;
}

} // namespace

// A D-Bus variant is unwrapped and converted again, and an empty byte array becomes an invalid
// QVariant. A QDBusArgument is decoded by its signature into an int, double or string list, a
// CallError, or a variant list converted item by item. Any other signature fails.
bool fromWire(const QVariant& value, QVariant* out)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return fromWire(value.value<QDBusVariant>().variant(), out);
    if (value.metaType() == QMetaType::fromType<QByteArray>() && value.toByteArray().isEmpty()) {
        *out = QVariant();
        return true;
    }
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        *out = value;
        return true;
    }
    const QDBusArgument arg = value.value<QDBusArgument>();
    const QString sig = arg.currentSignature();
    if (sig == QLatin1String("ai"))
        return castTo<QList<int>>(arg, out);
    if (sig == QLatin1String("ad"))
        return castTo<QList<double>>(arg, out);
    if (sig == QLatin1String("as"))
        return castTo<QStringList>(arg, out);
    if (sig == QLatin1String("(ss)"))
        return castTo<CallError>(arg, out);
    if (sig == QLatin1String("av")) {
        QVariantList list;
        arg >> list;
        for (QVariant& item : list)
            if (!fromWire(item, &item))
                return false;
        *out = list;
        return true;
    }
    return false;
}

} // namespace chz
