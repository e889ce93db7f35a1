/*
 * Checks a host's D-Bus reply against the batch that was sent and turns it into one value per call
 * that ran. readRunReply reads the typed Run answer, whose results are split into int, double,
 * string and variant columns plus a list of failed call indices, and matches them against the op
 * codes sent. readBatchReply reads the Batch answer of one variant per call. Any mismatch yields a
 * Bad reply carrying the result count when it is known.
 */
#include "batchreply.h"

#include "automation/wire.h"

#include <QDBusMetaType>

namespace host {

namespace {

// results stays -1 when even the argument count is wrong, so no result count can be given.
BatchReply bad(int results)
{
    BatchReply r;
    r.kind = BatchReply::Bad;
    r.results = results;
    return r;
}

// Takes the next item of a result column; false once the column is used up.
template <class List>
bool take(const List& column, qsizetype& next, std::vector<QVariant>& values)
{
    // A used-up column still pushes an empty value, so values keeps one entry per call index even
    // when the caller then stops.
    if (next >= column.size()) {
        values.push_back(QVariant());
        return false;
    }
    values.push_back(QVariant(column[next++]));
    return true;
}

} // namespace

BatchReply readRunReply(const QVariantList& args, const QByteArray& ops)
{
    // Run answers nine arguments: four result columns, the failed call indices and their errors,
    // then the failed index, error name and message.
    if (args.size() != 9)
        return bad(-1);
    const int total = int(ops.size());
    const auto ints = qdbus_cast<QList<int>>(args[0]);
    const auto doubles = qdbus_cast<QList<double>>(args[1]);
    const auto strings = qdbus_cast<QStringList>(args[2]);
    const auto others = qdbus_cast<QVariantList>(args[3]);
    const auto failedCalls = qdbus_cast<QList<int>>(args[4]);
    const auto failures = qdbus_cast<QList<chz::CallError>>(args[5]);
    BatchReply r;
    r.failedIndex = args[6].toInt();
    r.errorName = args[7].toString();
    r.errorMessage = args[8].toString();
    // Index 0 together with the skipped-batch name means nothing ran; this is tested before the
    // range checks, and those checks also pass it.
    if (r.failedIndex == 0 && r.errorName == QLatin1String(chz::kSkippedBatch)) {
        r.kind = BatchReply::Skipped;
        return r;
    }
    // With 5 ops, a failedIndex of 3 gives ran 3, while -1 gives all 5.
    const int ran = r.failedIndex < 0 ? total : r.failedIndex;
    if (r.failedIndex >= total || r.failedIndex < -1 || failedCalls.size() != failures.size())
        return bad(ran);
    // Each call's result is the next one of its kind's column; every column is used up.
    qsizetype ni = 0, nd = 0, ns = 0, no = 0, nf = 0;
    bool ok = true;
    r.values.reserve(size_t(ran));
    r.needsWire.assign(size_t(ran), false);
    for (int i = 0; i < ran && ok; ++i) {
        // failedCalls is consumed in order, so it has to list indices ascending; a listed call's
        // error takes the place of its result and is marked for fromWire.
        if (nf < failedCalls.size() && failedCalls[nf] == i) {
            r.values.push_back(QVariant::fromValue(failures[nf++]));
            r.needsWire[size_t(i)] = true;
            continue;
        }
        // The continue flag is masked off so that the op's spec names its result column; an
        // unknown op gives '?' and makes the reply Bad.
        const chz::OpSpec* spec = chz::opSpec(quint8(ops[i]) & ~chz::kContinueBit);
        switch (spec ? spec->result : '?') {
        case 'i':
            ok = take(ints, ni, r.values);
            break;
        case 'd':
            ok = take(doubles, nd, r.values);
            break;
        case 's':
            ok = take(strings, ns, r.values);
            break;
        // Calls with no result consume nothing from any column.
        case '-':
            r.values.push_back(QVariant());
            break;
        case 'v':
            ok = no < others.size();
            if (ok)
                r.needsWire[size_t(i)] = true;
            r.values.push_back(ok ? others[no++] : QVariant());
            break;
        default:
            ok = false;
        }
    }
    // Each column must be used up exactly; a leftover result means the answer does not match the
    // ops that were sent.
    if (!ok || ni != ints.size() || nd != doubles.size() || ns != strings.size() || no != others.size()
        || nf != failedCalls.size())
        return bad(ran);
    return r;
}

BatchReply readBatchReply(const QVariantList& args, int calls, int checks)
{
    if (args.size() != 4)
        return bad(-1);
    const QVariantList results = qdbus_cast<QVariantList>(args[0]);
    BatchReply r;
    r.failedIndex = args[1].toInt();
    r.errorName = args[2].toString();
    r.errorMessage = args[3].toString();
    const int ran = r.failedIndex < 0 ? calls : r.failedIndex;
    // The Bad count leaves out the checks, so 4 results with 1 check report 3.
    if (r.failedIndex >= calls || r.failedIndex < -1 || results.size() != ran)
        return bad(int(results.size()) - checks);
    r.values.assign(results.begin(), results.end());
    // Every Batch value is still in wire form, so each one goes through fromWire.
    r.needsWire.assign(r.values.size(), true);
    return r;
}

} // namespace host
