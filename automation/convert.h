#pragma once
// The model's results converted to the types of the typed methods and to the result
// columns of Run. A mismatch is a host fault; it is reported rather than answered
// with a made-up value. Internal to chz_automation.
#include "wire.h"

#include <QVariant>

namespace chz {

bool convert(const QVariant& v, int* out);
bool convert(const QVariant& v, double* out);
bool convert(const QVariant& v, quint64* out);
bool convert(const QVariant& v, QString* out);
bool convert(const QVariant& v, QList<int>* out);
bool convert(const QVariant& v, QStringList* out);
bool convert(const QVariant& v, PageList* out);

// Appends the result of a call whose op's result kind is `kind` (see OpSpec; any
// other kind is carried as a variant) to its column of `out`; false when the value
// does not fit that kind, and then nothing is appended.
bool appendResult(char kind, const QVariant& value, TypedResults& out);

} // namespace chz
