// Reading a batch's answer back: a host that answers with columns that do not fit the
// calls sent must give BadReply, never values shifted onto the wrong calls.
#include "automation/wire.h"
#include "host/batchreply.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// One op-code byte per named operation, in order, as the sent side of a Run.
QByteArray ops(std::initializer_list<const char*> names)
{
    QByteArray out;
    for (const char* name : names)
        out.append(char(chz::opCode(QLatin1String(name))));
    return out;
}

// The argument list of a Run answer: results split into columns by kind, the indices and errors of
// failed "?" calls, the index of the call that stopped the run (-1 for none) and its error name.
struct RunAnswer {
    QList<int> ints;
    QList<double> doubles;
    QStringList strings;
    QVariantList others;
    QList<int> failedCalls;
    QList<chz::CallError> failures;
    int failedIndex = -1;
    QString errorName;

    QVariantList args() const
    {
        // Nine values in wire order; the trailing message is the one removed below to make an
        // answer one column short.
        return {QVariant::fromValue(ints), QVariant::fromValue(doubles), strings, others,
                QVariant::fromValue(failedCalls), QVariant::fromValue(failures), failedIndex, errorName,
                QStringLiteral("message")};
    }
};

} // namespace

TEST(BatchReplyTest, RunAnswerIsReadColumnByColumnOrRefusedWhenItDoesNotFit)
{
    chz::registerWireTypes();
    // One call of each result kind.
    const QByteArray sent = ops({"DrawRectangle", "ResultIU", "Name", "SetText", "ShapeIds"});
    // ShapeIds answers a list, so its value travels in the variant column.
    const QVariant ids = QVariant::fromValue(QList<int>{4, 5});
    const chz::CallError refused{QStringLiteral("NoSuchShape"), QStringLiteral("gone")};
    struct Case {
        const char* what;
        RunAnswer answer;
        BatchReply::Kind kind;
        // How many values a Ran reply must hold: one per call that ran.
        int ran;     // Ran: values read
        // The number of results the Bad reply reports, so the expected value also sets how many
        // calls count as run.
        int results; // Bad: results the message names
    };
    // "All ran": DrawRectangle takes 7 from ints, ResultIU takes 1.5 from doubles, Name takes "a"
    // from strings, SetText has no value and ShapeIds takes ids from the variants. A stop at index
    // 2 means only calls 0 and 1 ran, so only two values are read and the reported count becomes
    // 2.
    const Case cases[] = {
        {"all ran", {{7}, {1.5}, {"a"}, {ids}, {}, {}, -1, {}}, BatchReply::Ran, 5, -1},
        {"stopped at the third", {{7}, {1.5}, {}, {}, {}, {}, 2, "NoSuchShape"}, BatchReply::Ran, 2, -1},
        {"a ? call failed", {{}, {1.5}, {"a"}, {ids}, {0}, {refused}, -1, {}}, BatchReply::Ran, 5, -1},
        {"skipped", {{}, {}, {}, {}, {}, {}, 0, "Skipped"}, BatchReply::Skipped, 0, -1},
        {"an int too many", {{7, 8}, {1.5}, {"a"}, {ids}, {}, {}, -1, {}}, BatchReply::Bad, 0, 5},
        {"a double short", {{7}, {}, {"a"}, {ids}, {}, {}, -1, {}}, BatchReply::Bad, 0, 5},
        {"a variant short", {{7}, {1.5}, {"a"}, {}, {}, {}, -1, {}}, BatchReply::Bad, 0, 5},
        {"a string past the stop", {{7}, {1.5}, {"a"}, {}, {}, {}, 2, "X"}, BatchReply::Bad, 0, 2},
        {"failed index past the end", {{7}, {1.5}, {"a"}, {ids}, {}, {}, 5, "X"}, BatchReply::Bad, 0, 5},
        {"failed index below -1", {{}, {}, {}, {}, {}, {}, -2, "X"}, BatchReply::Bad, 0, 5},
        {"failures without their errors", {{}, {1.5}, {"a"}, {ids}, {0}, {}, -1, {}}, BatchReply::Bad, 0, 5},
        {"a failure of a call that did not run", {{7}, {1.5}, {}, {}, {3}, {refused}, 2, "X"}, BatchReply::Bad, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunAnswer& answer = c.answer;
        // The sent op codes tell the reader which column each call's value comes from.
        const BatchReply r = readRunReply(answer.args(), sent);
        ASSERT_EQ(r.kind, c.kind);
        if (r.kind == BatchReply::Bad) {
            EXPECT_EQ(r.results, c.results);
            continue;
        }
        ASSERT_EQ(int(r.values.size()), c.ran);
        // values and needsWire stay parallel, one entry for each call that ran.
        ASSERT_EQ(r.needsWire.size(), r.values.size());
        EXPECT_EQ(r.failedIndex, answer.failedIndex);
        EXPECT_EQ(r.errorName, answer.errorName);
    }

    // The values land on their calls: each from its own column, lists and failures
    // left for fromWire.
    const BatchReply all = readRunReply(cases[0].answer.args(), sent);
    EXPECT_EQ(all.values[0], QVariant(7));
    EXPECT_EQ(all.values[1], QVariant(1.5));
    EXPECT_EQ(all.values[2], QVariant(QStringLiteral("a")));
    // SetText yields nothing: an invalid QVariant, not a default value.
    EXPECT_FALSE(all.values[3].isValid());
    EXPECT_EQ(all.values[4], ids);
    // Only the list result still needs fromWire; the ints, doubles and strings are final as read.
    EXPECT_EQ(all.needsWire, (std::vector<bool>{false, false, false, false, true}));
    const BatchReply failed = readRunReply(cases[2].answer.args(), sent);
    // A failed "?" call's value is its CallError, and it too is marked for fromWire.
    EXPECT_EQ(failed.values[0].value<chz::CallError>().name, QStringLiteral("NoSuchShape"));
    EXPECT_EQ(failed.values[1], QVariant(1.5));
    EXPECT_EQ(failed.needsWire, (std::vector<bool>{true, false, false, false, true}));

    // An unknown op code or a short answer is not read at all.
    EXPECT_EQ(readRunReply(cases[0].answer.args(), QByteArray(5, char(0x7f))).kind, BatchReply::Bad);
    QVariantList shortAnswer = cases[0].answer.args();
    shortAnswer.removeLast();
    // -1: the answer lacks a column, so no result count can be named.
    EXPECT_EQ(readRunReply(shortAnswer, sent).results, -1);
}

TEST(BatchReplyTest, BatchAnswerHasOneResultPerCallThatRan)
{
    chz::registerWireTypes();
    const auto answer = [](QVariantList results, int failedIndex) {
        // A Batch answer: the results list, the failed index, the error name and the message.
        return QVariantList{QVariant(results), failedIndex, QStringLiteral("NoSuchShape"), QStringLiteral("m")};
    };
    // Three calls, the last argument counting the drawing's check among them; every result of a
    // plain batch is left for fromWire.
    const BatchReply all = readBatchReply(answer({1, 2, 3}, -1), 3, 1);
    ASSERT_EQ(all.kind, BatchReply::Ran);
    EXPECT_EQ(all.values.size(), 3u);
    EXPECT_EQ(all.needsWire, (std::vector<bool>{true, true, true}));

    const BatchReply stopped = readBatchReply(answer({1}, 1), 3, 1);
    ASSERT_EQ(stopped.kind, BatchReply::Ran);
    EXPECT_EQ(stopped.values.size(), 1u);
    EXPECT_EQ(stopped.errorName, QStringLiteral("NoSuchShape"));

    // The message names the results of the caller's own calls, the drawing's check left out.
    EXPECT_EQ(readBatchReply(answer({1, 2}, -1), 3, 1).results, 1);
    // A stop at index 1 allows one result, not two.
    EXPECT_EQ(readBatchReply(answer({1, 2}, 1), 3, 0).kind, BatchReply::Bad);
    // Index 3 equals the number of calls, so it is out of range.
    EXPECT_EQ(readBatchReply(answer({}, 3), 3, 0).kind, BatchReply::Bad);
    EXPECT_EQ(readBatchReply(answer({}, -2), 0, 0).kind, BatchReply::Bad);
    // Three items instead of four: too short to read, so no count is named.
    EXPECT_EQ(readBatchReply({QVariant(QVariantList{}), -1, QString()}, 0, 0).results, -1);
}
