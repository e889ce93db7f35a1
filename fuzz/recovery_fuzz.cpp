// Recovery record reader: any bytes are either refused with the file error, leaving
// the document as it was, or read into a drawing that saves and opens as any drawing.
// Half the inputs are framed first (split at the byte 0x1E, each part given a valid header
// and check sum), so the fuzzer reaches past the check sums into the frames.
#include "model/recovery.h"
#include "model/recoveryformat.h"
#include "readcheck.h"

#include <QCoreApplication>
#include <cstdint>

using namespace model;

namespace {

quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray framed(const QByteArray& input)
{
    QByteArray out = model::recoveryformat::kMagic;
    for (const QByteArray& part : input.split('\x1e'))
        out += '@' + QByteArray::number(part.size()) + ' ' + QByteArray::number(crc32(part), 16).rightJustified(8, '0')
               + '\n' + part + '\n';
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray input = data[0] & 1 ? framed(body) : body;
    Document doc(Syntax::point());
    Document again(Syntax::point());
    fuzzcheck::readOrRefuse(doc, again, [&](Document& d) { Recovery::fromBytes(d, input); });
    return 0;
}
