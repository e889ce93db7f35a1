#pragma once
// The record's framing, shared by its reader and its writer: the first line, and frames
// of "@<length> <crc32>\n<payload>\n".
#include <QByteArray>
#include <QByteArrayView>
#include <array>

namespace model::recoveryformat {

// The version is in both the first line and the meta data; a record of another
// version is refused whole (version 2: shape lines carry the stacking rank).
constexpr char kMagicStem[] = "chertezh-recovery ";
constexpr char kMagic[] = "chertezh-recovery 2\n";
constexpr int kVersion = 2;

inline quint32 crc32(QByteArrayView data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline QByteArray frame(const QByteArray& payload)
{
    QByteArray out;
    out.reserve(payload.size() + 32);
    out += '@';
    out += QByteArray::number(payload.size());
    out += ' ';
    out += QByteArray::number(crc32(payload), 16).rightJustified(8, '0');
    out += '\n';
    out += payload;
    out += '\n';
    return out;
}

} // namespace model::recoveryformat
