#pragma once
#include <QByteArray>
#include <QtEndian>
#include <initializer_list>

// Doubles as the preview calls take them: little-endian IEEE 754, one after another.
inline QByteArray packDoubles(std::initializer_list<double> values)
{
    QByteArray bytes(qsizetype(values.size() * sizeof(double)), Qt::Uninitialized);
    char* p = bytes.data();
    for (const double v : values) {
        qToLittleEndian(v, p);
        p += sizeof(double);
    }
    return bytes;
}
