#pragma once
// Types and conventions of the org.chertezh.Host1 wire contract shared by the host's
// server and the add-on's client (see org.chertezh.Host1.xml).
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace chz {

inline constexpr const char* kServiceName = "org.chertezh.Host";
inline constexpr const char* kObjectPath = "/org/chertezh/Host";
inline constexpr const char* kInterface = "org.chertezh.Host1";
// A refused operation comes back as the D-Bus error kErrorPrefix + <Name>.
inline constexpr const char* kErrorPrefix = "org.chertezh.Host1.Error.";
// In a batch, an op name starting with this continues on error.
inline constexpr QChar kContinueMark = QLatin1Char('?');
// A larger batch is refused whole, before its calls are unpacked.
inline constexpr int kMaxBatchCalls = 100000;
// No operation takes more arguments; a call of a batch with more is refused, and
// only this many (and one) are unpacked.
inline constexpr int kMaxCallArgs = 16;
// The host's reader of a batch stands in this one call for a batch over
// kMaxBatchCalls (no client sends it: it is not an operation name).
inline constexpr const char* kOversizedBatchOp = "\x01oversized";

// One call of a batch: D-Bus (sav).
struct BatchCall {
    QString op;
    QVariantList args;
};
using BatchCallList = QList<BatchCall>;

// One page: D-Bus (is).
struct PageInfo {
    int id = 0;
    QString name;
};
using PageList = QList<PageInfo>;

// The result of a failed continue-on-error call: D-Bus (ss).
struct CallError {
    QString name;
    QString message;
};

// Registers the types above with Qt's type system and QtDBus; safe to call often.
void registerWireTypes();

// A value of the model as it travels in a variant: an invalid QVariant (no result)
// becomes an empty byte array; lists are checked recursively. Returns false for
// values that D-Bus cannot carry.
bool toWire(const QVariant& value, QVariant* out);

// The reverse, for a variant as QtDBus demarshals it: containers that arrive as
// QDBusArgument become QList<int>, QVariantList, QStringList, QList<double> or
// CallError; an empty byte array becomes an invalid QVariant. Returns false for a
// signature it does not know.
bool fromWire(const QVariant& value, QVariant* out);

} // namespace chz

QDBusArgument& operator<<(QDBusArgument& arg, const chz::BatchCall& call);
const QDBusArgument& operator>>(const QDBusArgument& arg, chz::BatchCall& call);
QDBusArgument& operator<<(QDBusArgument& arg, const chz::PageInfo& page);
const QDBusArgument& operator>>(const QDBusArgument& arg, chz::PageInfo& page);
QDBusArgument& operator<<(QDBusArgument& arg, const chz::CallError& error);
const QDBusArgument& operator>>(const QDBusArgument& arg, chz::CallError& error);

Q_DECLARE_METATYPE(chz::BatchCall)
Q_DECLARE_METATYPE(chz::PageInfo)
Q_DECLARE_METATYPE(chz::CallError)
