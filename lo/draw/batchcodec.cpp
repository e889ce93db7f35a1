/*
 * Encodes and decodes batches of Call and Result in a little-endian byte form: a three-byte tag, a
 * version byte, a 32-bit item count, then each item's fields in a fixed order. Writer appends
 * fields. Reader consumes them and throws Refused on truncation, on an exceeded bound or on a
 * value out of range. guarded turns Refused or bad_alloc into an Error named "BadBatch". Each
 * decoder builds into a local vector and moves it into the caller's only on success, so a failed
 * decode leaves the caller's vector as it was. Every encoder must write its fields in exactly the
 * order its decoder reads them.
 */
#include "batchcodec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace lo::draw::codec {

namespace {

// Little-endian throughout; a leading tag tells calls from results.
constexpr std::uint8_t kCallsTag[3] = {'M', 'Z', 'C'};
constexpr std::uint8_t kResultsTag[3] = {'M', 'Z', 'R'};
// Error names are capped at this length on both sides: encodeResults truncates longer names, and
// decodeResults refuses them.
constexpr std::size_t kMaxErrorName = 256;

class Writer {
public:
    std::vector<std::uint8_t> bytes;
    void u8(std::uint8_t v) { bytes.push_back(v); }
    // Least significant byte first: 0x01020304 is written as 04 03 02 01.
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
    // The IEEE bits are written as they are, so NaN and infinity are encoded. Reader::f64 refuses
    // them, but decodeResults reads its number with a plain bit_cast.
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    // The length is counted in UTF-16 code units, not bytes: u"ab" becomes 02 00 00 00 61 00 62
    // 00.
    void text(const std::u16string& s)
    {
        u32(std::uint32_t(s.size()));
        for (char16_t c : s) {
            bytes.push_back(std::uint8_t(c));
            bytes.push_back(std::uint8_t(c >> 8));
        }
    }
    // Bytes are written unchecked. The reader refuses any byte outside 0x20 to 0x7e.
    void ascii(const std::string& s)
    {
        u32(std::uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // Always eight bytes: tag, kVersion, and the count as a u32.
    void header(const std::uint8_t (&tag)[3], std::size_t count)
    {
        bytes.insert(bytes.end(), tag, tag + 3);
        u8(kVersion);
        u32(std::uint32_t(count));
    }
};

// Thrown only by Reader and the decoders, and caught by guarded.
struct Refused {
    std::string message;
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), size_(size) {}
    std::size_t left() const { return size_ - at_; }
    // Compares n with the bytes left rather than adding n to the position, so a huge n cannot
    // overflow the check.
    void need(std::size_t n, const char* what) const
    {
        if (n > left())
            throw Refused{std::string("truncated in ") + what + " at byte " + std::to_string(at_)};
    }
    std::uint8_t u8(const char* what)
    {
        need(1, what);
        return p_[at_++];
    }
    std::uint32_t u32(const char* what)
    {
        need(4, what);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(p_[at_++]) << (8 * i);
        return v;
    }
    std::uint64_t u64(const char* what)
    {
        need(8, what);
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= std::uint64_t(p_[at_++]) << (8 * i);
        return v;
    }
    double f64(const char* what)
    {
        const double v = std::bit_cast<double>(u64(what));
        if (!std::isfinite(v))
            throw Refused{std::string("a number that is not finite in ") + what};
        return v;
    }
    // A count, checked against its bound and against the bytes left (each item takes
    // at least `itemBytes`) before anything is allocated for it.
    std::size_t count(std::size_t bound, std::size_t itemBytes, const char* what)
    {
        // Only the minimum size is checked here; nothing is consumed beyond the count itself.
        const std::uint32_t n = u32(what);
        if (n > bound)
            throw Refused{std::to_string(n) + " " + what + ", more than " + std::to_string(bound)};
        // n is at most 1,000,000 and itemBytes at most 26, so the product cannot overflow. For
        // example, 65,536 calls need at least 1,703,936 bytes left before reserve runs.
        need(std::size_t(n) * itemBytes, what);
        return n;
    }
    std::u16string text(const char* what)
    {
        // count has already made sure 2·n bytes remain, so the loop reads without calling need
        // again.
        const std::size_t n = count(kMaxChars, 2, what);
        std::u16string s(n, u'\0');
        for (std::size_t i = 0; i < n; ++i, at_ += 2)
            s[i] = char16_t(p_[at_] | (p_[at_ + 1] << 8));
        return s;
    }
    std::string ascii(std::size_t bound, const char* what)
    {
        const std::size_t n = count(bound, 1, what);
        std::string s(reinterpret_cast<const char*>(p_ + at_), n);
        at_ += n;
        // Bytes of 0x80 and above are caught by the first test where char is signed and by the
        // second where it is unsigned.
        for (char c : s)
            if (c < 0x20 || c > 0x7e)
                throw Refused{std::string("a character outside printable ASCII in ") + what};
        return s;
    }
    std::size_t header(const std::uint8_t (&tag)[3], std::size_t bound, std::size_t itemBytes, const char* what)
    {
        // The whole input is refused above 64 MiB before any field is read.
        if (size_ > kMaxBytes)
            throw Refused{std::to_string(size_) + " bytes, more than " + std::to_string(kMaxBytes)};
        need(3, "the header");
        if (std::memcmp(p_, tag, 3) != 0)
            throw Refused{std::string("not a batch of ") + what};
        at_ = 3;
        const std::uint8_t version = u8("the header");
        if (version != kVersion)
            throw Refused{"version " + std::to_string(version) + ", this side reads version " + std::to_string(kVersion)};
        return count(bound, itemBytes, what);
    }
    void end() const
    {
        // Trailing bytes are refused, so padded or concatenated input fails even when every item
        // parsed.
        if (left() != 0)
            throw Refused{std::to_string(left()) + " bytes after the last item"};
    }

private:
    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The least bytes a call and a result take: their fixed fields and empty lists.
constexpr std::size_t kCallBytes = 1 + 1 + 4 + 3 * 4 + 4 + 4;
// 25 bytes for a result: kind, integer, number, text length and error-name length. A call's
// minimum is 26 bytes: op, stop, page, three text lengths and two list counts.
constexpr std::size_t kResultBytes = 1 + 8 + 8 + 4 + 4;

// Only Refused and bad_alloc are turned into an Error; any other exception propagates to the
// caller.
template <typename Decode>
bool guarded(Decode decode, Error* error)
{
    try {
        decode();
        return true;
    } catch (const Refused& r) {
        if (error)
            *error = {"BadBatch", r.message};
    } catch (const std::bad_alloc&) {
        if (error)
            *error = {"BadBatch", "no memory for the batch"};
    }
    return false;
}

} // namespace

// The encoder does not check the bounds in the header; a batch past them is refused by
// decodeCalls. Page and IDs go out as their 32-bit pattern, so -1 becomes FF FF FF FF and decodes
// back to -1.
std::vector<std::uint8_t> encodeCalls(const std::vector<Call>& calls)
{
    Writer w;
    w.header(kCallsTag, calls.size());
    for (const Call& c : calls) {
        w.u8(std::uint8_t(c.op));
        w.u8(c.stop ? 1 : 0);
        w.u32(std::uint32_t(c.page));
        w.text(c.ref);
        w.text(c.cell);
        w.text(c.text);
        w.u32(std::uint32_t(c.numbers.size()));
        for (double v : c.numbers)
            w.f64(v);
        w.u32(std::uint32_t(c.ids.size()));
        for (int id : c.ids)
            w.u32(std::uint32_t(id));
    }
    return std::move(w.bytes);
}

bool decodeCalls(const std::uint8_t* data, std::size_t size, std::vector<Call>& calls, Error* error)
{
    std::vector<Call> out;
    const bool ok = guarded([&] {
        Reader r(data, size);
        const std::size_t n = r.header(kCallsTag, kMaxCalls, kCallBytes, "calls");
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            Call c;
            const std::uint8_t op = r.u8("an operation");
            // Any byte from 0 up to the value of Op::EndUndoScope is accepted as an operation.
            if (op > std::uint8_t(Op::EndUndoScope))
                throw Refused{"unknown operation " + std::to_string(op) + " in call " + std::to_string(i)};
            c.op = Op(op);
            const std::uint8_t stop = r.u8("a call's stop flag");
            if (stop > 1)
                throw Refused{"a stop flag of " + std::to_string(stop) + " in call " + std::to_string(i)};
            c.stop = stop == 1;
            // The u32 is reinterpreted as signed, which undoes the cast made by the encoder.
            c.page = int(std::int32_t(r.u32("a page")));
            c.ref = r.text("characters of a reference");
            c.cell = r.text("characters of a cell");
            c.text = r.text("characters of a text");
            // The list is resized only after count has checked both the bound and the bytes left.
            c.numbers.resize(r.count(kMaxNumbers, 8, "numbers"));
            for (double& v : c.numbers)
                v = r.f64("a number");
            c.ids.resize(r.count(kMaxIds, 4, "IDs"));
            for (int& id : c.ids)
                id = int(std::int32_t(r.u32("an ID")));
            out.push_back(std::move(c));
        }
        r.end();
    }, error);
    // On failure the caller's vector is untouched, and the Error, if given, says why.
    if (ok)
        calls = std::move(out);
    return ok;
}

std::vector<std::uint8_t> encodeResults(const std::vector<Result>& results)
{
    Writer w;
    w.header(kResultsTag, results.size());
    for (const Result& r : results) {
        w.u8(std::uint8_t(r.kind));
        w.u64(std::uint64_t(r.integer));
        w.f64(r.number);
        w.text(r.text);
        // Names are truncated to the decoder's limit of 256, so an overlong name cannot make the
        // whole reply undecodable.
        w.ascii(r.errorName.size() > kMaxErrorName ? r.errorName.substr(0, kMaxErrorName) : r.errorName);
    }
    return std::move(w.bytes);
}

bool decodeResults(const std::uint8_t* data, std::size_t size, std::vector<Result>& results, Error* error)
{
    std::vector<Result> out;
    const bool ok = guarded([&] {
        Reader r(data, size);
        // A result batch has the same item bound as a call batch.
        const std::size_t n = r.header(kResultsTag, kMaxCalls, kResultBytes, "results");
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            Result x;
            const std::uint8_t kind = r.u8("a result's kind");
            if (kind > std::uint8_t(Result::Kind::Failed))
                throw Refused{"unknown result kind " + std::to_string(kind) + " in result " + std::to_string(i)};
            x.kind = Result::Kind(kind);
            x.integer = std::int64_t(r.u64("an integer"));
            // Unlike a call's numbers, this value is not checked for finiteness.
            x.number = std::bit_cast<double>(r.u64("a number"));
            x.text = r.text("characters of a result's text");
            x.errorName = r.ascii(kMaxErrorName, "characters of an error's name");
            out.push_back(std::move(x));
        }
        r.end();
    }, error);
    if (ok)
        results = std::move(out);
    return ok;
}

} // namespace lo::draw::codec
