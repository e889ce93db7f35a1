// The binary form of batches between the add-on and its component in the office: what
// goes in comes out, and bytes out of form are refused, whole, with a named error.
#include "lo/draw/batchcodec.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using lo::draw::Call;
using lo::draw::Op;
using lo::draw::Result;
namespace codec = lo::draw::codec;

// One call with every field set to an edge value and one left at its defaults, so that both filled
// and empty fields cross the codec: a negative page, Cyrillic reference text, a character outside
// the 16-bit range (a surrogate pair), an embedded NUL, a double near the top of its range and the
// largest 32-bit id.
std::vector<Call> sampleCalls()
{
    Call a;
    a.op = Op::SetText;
    a.stop = false;
    a.page = -3;
    a.ref = u"name:Квадрат";
    a.cell = u"PinX";
    // The NUL is added as its own string because a literal would stop there; coming back equal
    // shows the text travels by its length, not up to a terminator.
    a.text = std::u16string(u"дуга \U0001F600 ") + std::u16string(1, u'\0') + u"end";
    a.numbers = {1.5, -0.0, 1e300};
    a.ids = {1, 2, -7, 2147483647};
    // b changes only op, so every other field crosses the codec at Call's default value.
    Call b;
    b.op = Op::EndUndoScope;
    return {a, b};
}

std::vector<Result> sampleResults()
{
    Result a;
    a.kind = Result::Kind::Int;
    // -(1 << 40) is -1099511627776, outside 32 bits, so an integer narrowed anywhere on the way
    // would come back different.
    a.integer = -(std::int64_t(1) << 40);
    Result b;
    // A failed result carries both a readable message and an error name, and both must survive.
    b.kind = Result::Kind::Failed;
    b.text = u"The Draw document was closed.";
    b.errorName = "DocumentChanged";
    Result c;
    c.kind = Result::Kind::Double;
    c.number = -2.25;
    return {a, b, c};
}

TEST(BatchCodec, CallsAndResultsComeOutAsTheyWentIn)
{
    const std::vector<Call> in = sampleCalls();
    const std::vector<std::uint8_t> bytes = codec::encodeCalls(in);
    std::vector<Call> out;
    codec::Error error;
    // ASSERT rather than EXPECT, since the loops below index out by in's size.
    ASSERT_TRUE(codec::decodeCalls(bytes.data(), bytes.size(), out, &error)) << error.message;
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].op, in[i].op);
        EXPECT_EQ(out[i].stop, in[i].stop);
        EXPECT_EQ(out[i].page, in[i].page);
        EXPECT_EQ(out[i].ref, in[i].ref);
        EXPECT_EQ(out[i].cell, in[i].cell);
        EXPECT_EQ(out[i].text, in[i].text);
        EXPECT_EQ(out[i].numbers, in[i].numbers);
        EXPECT_EQ(out[i].ids, in[i].ids);
    }

    const std::vector<Result> rin = sampleResults();
    const std::vector<std::uint8_t> rbytes = codec::encodeResults(rin);
    std::vector<Result> rout;
    ASSERT_TRUE(codec::decodeResults(rbytes.data(), rbytes.size(), rout, &error)) << error.message;
    ASSERT_EQ(rout.size(), rin.size());
    for (size_t i = 0; i < rin.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rout[i].kind, rin[i].kind);
        EXPECT_EQ(rout[i].integer, rin[i].integer);
        EXPECT_EQ(rout[i].number, rin[i].number);
        EXPECT_EQ(rout[i].text, rin[i].text);
        EXPECT_EQ(rout[i].errorName, rin[i].errorName);
    }
}

// Any cut of a good batch is refused and leaves the caller's vector as it was.
TEST(BatchCodec, EveryTruncationIsRefused)
{
    // n runs from 0 to size - 1, so every strict prefix is tried, the empty one included.
    const std::vector<std::uint8_t> calls = codec::encodeCalls(sampleCalls());
    const std::vector<std::uint8_t> results = codec::encodeResults(sampleResults());
    for (size_t n = 0; n < calls.size(); ++n) {
        // The vector starts with one element so that a decoder that cleared it or appended to it
        // before failing would show in the size check.
        std::vector<Call> out(1);
        codec::Error error;
        ASSERT_FALSE(codec::decodeCalls(calls.data(), n, out, &error)) << n;
        EXPECT_EQ(error.name, "BadBatch");
        EXPECT_EQ(out.size(), 1u);
    }
    for (size_t n = 0; n < results.size(); ++n) {
        // Here the vector starts empty and must stay empty after each refusal.
        std::vector<Result> out;
        codec::Error error;
        ASSERT_FALSE(codec::decodeResults(results.data(), n, out, &error)) << n;
        EXPECT_EQ(error.name, "BadBatch");
        EXPECT_TRUE(out.empty());
    }
}

TEST(BatchCodec, FieldsOutOfFormAreRefusedByName)
{
    // Each helper builds a one-element batch at defaults, applies the change and encodes it; the
    // encoder writes the out-of-bound values as given, so every case below tests the decoder's
    // refusal.
    auto callsWith = [](auto change) {
        std::vector<Call> calls(1);
        change(calls[0]);
        return codec::encodeCalls(calls);
    };
    auto resultsWith = [](auto change) {
        std::vector<Result> results(1);
        change(results[0]);
        return codec::encodeResults(results);
    };
    // In a single default call, byte 9 is the stop flag, right after the 8-byte header and the op
    // byte; 2 is neither false nor true.
    std::vector<std::uint8_t> stop2 = callsWith([](Call&) {});
    stop2[9] = 2;
    // Byte 8 is the first result's kind; 9 is not one of the kinds the decoder knows.
    std::vector<std::uint8_t> kind9 = resultsWith([](Result&) {});
    kind9[8] = 9;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool calls;
        const char* says;
    };
    // Bounds are passed by exactly one (kMaxNumbers + 1, kMaxChars + 1), and each kind of batch
    // fed to the other decoder shows that the header tells them apart.
    const Case cases[] = {
        {"a number that is not finite", callsWith([](Call& c) { c.numbers = {std::numeric_limits<double>::infinity()}; }),
         true, "not finite"},
        {"too many numbers", callsWith([](Call& c) { c.numbers.assign(codec::kMaxNumbers + 1, 0); }), true, "numbers"},
        {"a text over the bound", callsWith([](Call& c) { c.text.assign(codec::kMaxChars + 1, u'x'); }), true, "characters"},
        {"a stop flag that is no flag", stop2, true, "stop flag"},
        {"results given as calls", codec::encodeResults(sampleResults()), true, "not a batch of calls"},
        {"calls given as results", codec::encodeCalls(sampleCalls()), false, "not a batch of results"},
        {"an unknown kind of result", kind9, false, "unknown result kind"},
        {"an error name with control characters", resultsWith([](Result& r) { r.errorName = "Bad\nName"; }), false,
         "printable ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        codec::Error error;
        std::vector<Call> calls;
        std::vector<Result> results;
        // c.calls picks the decoder; says is matched as a fragment anywhere in the message, and
        // the name must be BadBatch in every case.
        const bool ok = c.calls ? codec::decodeCalls(c.bytes.data(), c.bytes.size(), calls, &error)
                                : codec::decodeResults(c.bytes.data(), c.bytes.size(), results, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.name, "BadBatch");
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    }
}

} // namespace
