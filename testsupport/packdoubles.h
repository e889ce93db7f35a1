/*
 * Builds byte arrays of doubles for tests: the template does all the packing, and the two
 * overloads only forward a braced list or a vector to it.
 */
#pragma once
#include <QByteArray>
#include <QtEndian>
#include <initializer_list>
#include <vector>

// Doubles as the preview calls take them: little-endian IEEE 754, one after another.
template <class Values>
QByteArray packDoublesOf(const Values& values)
{
    // Sized exactly, so three values give 24 bytes; leaving it uninitialized is fine because the
    // loop writes every byte.
    QByteArray bytes(qsizetype(values.size() * sizeof(double)), Qt::Uninitialized);
    char* p = bytes.data();
    for (const double v : values) {
        qToLittleEndian(v, p);
        p += sizeof(double);
    }
    return bytes;
}

inline QByteArray packDoubles(std::initializer_list<double> values) { return packDoublesOf(values); }
inline QByteArray packDoubles(const std::vector<double>& values) { return packDoublesOf(values); }
