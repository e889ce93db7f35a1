#include "wire.h"

#include <QDBusMetaType>
#include <QDBusVariant>
#include <QStringList>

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

void registerWireTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<BatchCall>();
        qDBusRegisterMetaType<BatchCallList>();
        QDBusMetaType::registerMarshallOperators(QMetaType::fromType<BatchCallList>(), writeBatch, readBatch);
        qDBusRegisterMetaType<PageInfo>();
        qDBusRegisterMetaType<PageList>();
        qDBusRegisterMetaType<CallError>();
        // QtDBus finds slots by parameter type names; the typedefs need their names known.
        qRegisterMetaType<BatchCallList>("chz::BatchCallList");
        qRegisterMetaType<PageList>("chz::PageList");
        return true;
    }();
    (void)done;
}

bool toWire(const QVariant& value, QVariant* out)
{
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
