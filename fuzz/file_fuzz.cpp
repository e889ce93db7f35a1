// Drawing file reader: any bytes are either refused with the file error, leaving the
// document as it was, or read into a drawing that saves to text which reads back to
// the same drawing (whatever the host opens, it saves and opens again).
#include "readcheck.h"

#include <QCoreApplication>
#include <cstdint>

using namespace model;
using fuzzcheck::fault;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    Document doc(Syntax::point());
    Document again(Syntax::point());
    if (!fuzzcheck::readOrRefuse(doc, again, [&](Document& d) { FileFormat::fromJson(d, input); }))
        return 0;
    // Edits after reading work as on any drawing.
    for (const auto& page : again.pages()) {
        for (const auto& [id, shape] : page->shapes()) {
            try {
                again.setResultIU(page->id(), id, QStringLiteral("PinX"), 1.0);
            } catch (const Error& e) {
                // A guard or a dependent value leaving the range may refuse it; a cycle
                // or anything else means damage got through.
                if (e.name() != err::CellGuarded && e.name() != err::BadValue)
                    fault("an edit of a shape read from a file fails");
            }
            break;
        }
    }
    return 0;
}
