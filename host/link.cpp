/*
 * Gives Link its shared behaviour: waiting on one call's handle, and the default packing of the
 * typed wrapper calls into named automation calls with argument lists. A wait flushes only when
 * the call is not done yet, then turns the handle's state into a value or a HostError. The
 * preview's numbers travel as byte arrays of little-endian doubles, so a link that overrides
 * doSetPreview can skip that packing.
 */
#include "link.h"
#include "numbertext.h"

#include <QtEndian>

namespace host {

QVariant Link::wait(const CallHandle& handle)
{
    // A null handle is rejected before anything is flushed.
    if (!handle)
        throw HostError(QStringLiteral("BadArgument"), QStringLiteral("no call to wait for"));
    // Runs what is queued and reports the first failure of the sequence, which is
    // the cause of a skipped call and must not stay pending for later calls.
    if (handle->status != CallState::Done)
        flush();
    switch (handle->status) {
    case CallState::Done:
        return handle->value;
    case CallState::Failed:
        throw HostError(handle->errorName, handle->errorMessage, handle->operation);
    case CallState::Skipped:
        throw HostError(QStringLiteral("Skipped"),
                        QStringLiteral("not run: an earlier operation failed"), handle->operation);
    // A call still Queued after flush() leaves the switch and ends in the Internal error below.
    case CallState::Queued:
        break;
    }
    throw HostError(QStringLiteral("Internal"), QStringLiteral("call still queued after flush"),
                    handle->operation);
}

namespace {

QByteArray littleEndianDoubles(std::span<const double> values)
{
    // Eight bytes per value: two copies of pinX, pinY and angle are 6 doubles, giving 48 bytes;
    // every byte is written below, so no initial fill is needed.
    QByteArray bytes(qsizetype(values.size() * sizeof(double)), Qt::Uninitialized);
    char* p = bytes.data();
    for (const double v : values) {
        // Writes a fixed byte order whatever the machine's own.
        qToLittleEndian(v, p);
        p += sizeof(double);
    }
    return bytes;
}

} // namespace

CallHandle Link::doSetPreview(int page, int source, std::span<const double> copies, std::span<const double> lines,
                              const QStringList& letters, std::span<const double> letterPlaces, OnError onError)
{
    return call(QStringLiteral("SetPreview"),
                {page, source, littleEndianDoubles(copies), littleEndianDoubles(lines), letters,
                 littleEndianDoubles(letterPlaces)},
                onError);
}

CallHandle Link::doCheckActivePage(int page, OnError onError)
{
    return call(QStringLiteral("CheckActivePage"), {page}, onError);
}

CallHandle Link::doDuplicate(int page, const QString& ref, OnError onError)
{
    return call(QStringLiteral("Duplicate"), {page, ref}, onError);
}

CallHandle Link::doDeselectAll(OnError onError)
{
    return call(QStringLiteral("DeselectAll"), {}, onError);
}

CallHandle Link::doSetNumber(int page, const QString& ref, const QString& cell, double value, QChar decimal,
                             OnError onError)
{
    // The number text is made here with the caller's decimal sign.
    return call(QStringLiteral("SetFormulaForce"), {page, ref, cell, formulaNumber(value, decimal)}, onError);
}

CallHandle Link::doSetNumberSum(int page, const QString& ref, const QString& cell, double addend, QChar decimal,
                                OnError onError)
{
    // Unlike SetFormulaForce, the addend goes as a number and the decimal as a one-letter string,
    // so the host writes the sum's text.
    return call(QStringLiteral("SetFormulaForceSum"), {page, ref, cell, addend, QString(decimal)}, onError);
}

} // namespace host
