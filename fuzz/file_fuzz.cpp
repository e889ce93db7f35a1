// Drawing file reader: any bytes are either refused with the file error, leaving the
// document as it was, or read into a drawing that saves to text which reads back to
// the same drawing (whatever the host opens, it saves and opens again).
#include "model/error.h"
#include "model/fileformat.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace model;

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    Document doc(Syntax::point());
    const QByteArray empty = FileFormat::toJson(doc);
    try {
        FileFormat::fromJson(doc, input);
    } catch (const Error& e) {
        if (e.name() != err::File)
            fault("refused with another error");
        if (FileFormat::toJson(doc) != empty)
            fault("a refused file changed the document");
        return 0;
    }
    const QByteArray saved = FileFormat::toJson(doc);
    Document again(Syntax::point());
    try {
        FileFormat::fromJson(again, saved);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fault("a saved drawing does not open");
    }
    if (FileFormat::toJson(again) != saved)
        fault("a saved drawing opens differently");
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
