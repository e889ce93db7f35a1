#pragma once
// What every reader of drawings owes any bytes, checked by the fuzz targets: refused
// with the file error and the document left as it was, or read into a drawing that
// saves to text which reads back to the same drawing.
#include "model/document.h"
#include "model/error.h"
#include "model/fileformat.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

[[noreturn]] inline void fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Runs `read` into `doc` (a new drawing). False when it refused the bytes; true when it
// read them, and `again` then holds the drawing as saved and opened once more.
template <class Read>
bool readOrRefuse(model::Document& doc, model::Document& again, Read&& read)
{
    const QByteArray empty = model::FileFormat::toJson(doc);
    try {
        read(doc);
    } catch (const model::Error& e) {
        if (e.name() != model::err::File)
            fault("refused with another error");
        if (model::FileFormat::toJson(doc) != empty)
            fault("refused bytes changed the document");
        return false;
    }
    const QByteArray saved = model::FileFormat::toJson(doc);
    try {
        model::FileFormat::fromJson(again, saved);
    } catch (const model::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fault("a drawing read does not open once saved");
    }
    if (model::FileFormat::toJson(again) != saved)
        fault("a drawing read opens differently once saved");
    return true;
}

} // namespace fuzzcheck
