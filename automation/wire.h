#pragma once
// Types and conventions of the org.chertezh.Host1 wire contract shared by the host's
// server and the add-on's client (see org.chertezh.Host1.xml).
#include <QDBusArgument>
#include <QHash>
#include <QStringList>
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
// The add-on "massiv" started for a host owns addonServiceName(<the host's name>) while
// it runs, with an object at kAddonObjectPath whose interface kAddonInterface has one
// method, Raise: it shows the add-on's window and brings it forward. A host asks it
// rather than starting a second add-on.
inline constexpr const char* kAddonObjectPath = "/org/chertezh/Massiv";
inline constexpr const char* kAddonInterface = "org.chertezh.Massiv1";
QString addonServiceName(const QString& hostService);
// In a batch, an op name starting with this continues on error.
inline constexpr QChar kContinueMark = QLatin1Char('?');
// The errorName of a typed batch that did not run because an earlier batch of its
// chain failed (failedIndex 0).
inline constexpr const char* kSkippedBatch = "Skipped";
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

// --- The typed batch ("Run"): calls as columns of plain arrays -------------------
// Each call is one op code (its index in the operation table; bit 7 set: continue on
// error) and its arguments, taken in order from the columns its signature names:
// 'i' an int, 'd' a double, 's' a string (an index into the string table, which
// carries each distinct string once), 'I' a list of ints (its length, then its items,
// in the int column). Nothing is a variant, so packing and unpacking cost little.
inline constexpr quint8 kContinueBit = 0x80;

struct OpSpec {
    const char* name;
    const char* args; // argument kinds, as above
    char result;      // 'i', 'd', 's', '-' (none) or 'v' (anything else: a variant)
};
// The operations a typed batch can carry; -1 for another name.
int opCode(const QString& name);
const OpSpec* opSpec(int code); // nullptr when out of range
int opSpecCount();

// The columns of a typed batch as they travel.
struct TypedBatch {
    QByteArray ops;
    QList<int> ints;
    QList<double> doubles;
    QByteArray text;         // the string table: UTF-8, one string after the other
    QList<int> textLengths;  // bytes of each string of the table
};

// Packs calls into a TypedBatch. A call whose operation has no op code, or whose
// arguments do not fit its signature, is refused (add returns false, the batch is
// unchanged): the caller sends such calls in the generic form.
class TypedBatchWriter {
public:
    bool add(const QString& op, const QVariantList& args, bool continueOnError);
    int size() const { return int(batch_.ops.size()); }
    TypedBatch take();

private:
    int stringIndex(const QString& s);
    TypedBatch batch_;
    QHash<QString, int> strings_;
};

// The number columns as they travel: little-endian bytes (see Run in the XML).
QByteArray packInts(const QList<int>& values);
QByteArray packDoubles(const QList<double>& values);
// False when the bytes are not a whole number of items.
bool unpackInts(const QByteArray& bytes, QList<int>* values);
bool unpackDoubles(const QByteArray& bytes, QList<double>* values);

// Reads a TypedBatch one call at a time, after checking it whole: a batch whose
// columns do not match its op codes is refused before any call is read.
class TypedBatchReader {
public:
    // Fails with a description when the columns do not match the op codes (an
    // unknown code, a column too short or too long, a string index out of range) or
    // the batch holds more than kMaxBatchCalls calls. `batch` must outlive the reader.
    bool open(const TypedBatch& batch, QString* error);
    qsizetype size() const { return batch_ ? batch_->ops.size() : 0; }
    // The next call: its op byte (code and continue bit); its arguments replace those
    // in `args`, whose storage is reused from call to call.
    quint8 next(QVariantList& args);
    // The operation's name, "?" first when it continues on error; shared, never copied.
    static const QString& name(quint8 opByte);

private:
    const TypedBatch* batch_ = nullptr;
    QStringList strings_;
    qsizetype call_ = 0, nextInt_ = 0, nextDouble_ = 0;
};

// Unpacks a whole TypedBatch into calls (op names, argument variants); fails as
// TypedBatchReader::open does, leaving `calls` empty.
bool readTypedBatch(const TypedBatch& batch, QList<BatchCall>* calls, QString* error);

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

// The results of a typed batch, one column per result kind, in call order.
struct TypedResults {
    QList<int> ints;
    QList<double> doubles;
    QStringList strings;
    QVariantList others;      // wire form of toWire
    QList<int> failedCalls;   // indexes of continue-on-error calls that failed...
    QList<CallError> failures; // ...and their errors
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
