#pragma once
#include "host/objectmodel.h"

#include <QString>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// What the three constructions share: units, number text, the journal of created
// shapes, and the loop body that makes one copy.
namespace builders {

// The value of pi the constructions use (15 significant digits, as the original
// drawings were made with; changing it changes the last digits of every formula).
inline constexpr double Pi15 = 3.14159265358979;
inline double mmToInches(double mm) { return mm / 25.4; }

// An invalid or infinite intermediate result: the build stops there.
class ArithmeticError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throwInvalidResult();
// Returns `value`, or throws ArithmeticError when it is NaN or infinite. Inline: a
// preview checks millions of them.
inline double checked(double value)
{
    if (!std::isfinite(value)) [[unlikely]]
        throwInvalidResult();
    return value;
}

// A number as it enters a formula: general format, at most 15 significant digits,
// the given decimal separator, exponent form below 1E-4 and from 1E+15 ("1E-05").
// Uses Qt's formatting, which does not follow setlocale(). Throws on NaN/infinity.
QString numberText(double value, QChar decimalSeparator);

// Journal text: one "<ID>," per created shape.
void appendToJournal(QString& journal, int id);
// Reads the IDs back in one pass: digits accumulate, "," ends an ID, trailing
// digits without "," are dropped, IDs beyond 32 bits are dropped.
std::vector<int> parseJournal(const QString& journal);

// The dialog side of a build: where it records, what it reads live, how it pauses
// and reports progress. Plain callbacks: the builders know no widgets.
struct BuildEnv {
    explicit BuildEnv(host::Application application) : app(std::move(application)) {}

    host::Application app;
    // The journal: written together on every ID added, so that it never holds IDs
    // without their page and drawing (a «Отмена» pressed during the build empties all
    // three, and the build goes on adding).
    // None (a preview): no IDs are asked for or kept.
    QString* journal = nullptr;      // CreatedIds
    int* journalPage = nullptr;      // host page the journal's IDs belong to
    QString* journalDocument = nullptr; // identity of the drawing they belong to
    QChar decimal = QLatin1Char('.');
    std::function<bool()> animate = [] { return false; };   // read anew after every copy
    std::function<void()> pause = [] {};                    // the 0.01 s animation pause
    // Called now and then during long builds; returns false when the user cancels.
    std::function<bool(qint64 done, qint64 total)> progress = [](qint64, qint64) { return true; };
    int progressIntervalMs = 100;    // how often progress is reported
    // Handles the program's pending events (input, accessibility): called at least every
    // kEventsIntervalMs of a build, whatever its pace. Empty: a build handles none here.
    std::function<void()> handleEvents;
    // Asked before a build of more than kLargeBuild copies; false: build nothing.
    std::function<bool(qint64 copies)> confirmLarge = [](qint64) { return true; };
    // Told how many copies the build will make, before the first.
    std::function<void(qint64 copies)> copiesPlanned;
    // A preview worked out in parts: this run makes the copies [partFirst, partEnd) of
    // the build's order. It works out the copies before them the same way, making no
    // call for them, and ends, built, at partEnd.
    qint64 partFirst = 0;
    qint64 partEnd = std::numeric_limits<qint64>::max();
};

inline constexpr qint64 kLargeBuild = 100000;
// Well under the tenth of a second within which a window must answer.
inline constexpr int kEventsIntervalMs = 20;

enum class Outcome {
    Built,        // ran to its end (possibly making no copy)
    NothingPicked,
    Declined,     // the user declined a very large build
    Cancelled,    // stopped from the progress dialog; what was made stays
    Failed,       // a host operation or arithmetic failed; what was made stays
    ZeroLengthLine,
};

struct BuildResult {
    Outcome outcome = Outcome::Built;
    QString failure;      // Russian, for the message box, when Failed
    QString errorName;    // the host's error name when a host operation failed
    qint64 copies = 0;    // shapes recorded in the journal by this build
};

BuildResult failed(const host::HostError& error);
BuildResult failed(const ArithmeticError& error);
inline BuildResult withOutcome(Outcome outcome)
{
    BuildResult r;
    r.outcome = outcome;
    return r;
}

// True for the errors that mean the host itself is gone.
bool hostIsGone(const QString& errorName);
// True when the host runs but did not answer in time.
bool hostNotAnswering(const QString& errorName);
// True when what a build made is out of reach: the host is gone, or it holds
// another drawing now.
bool drawingIsGone(const QString& errorName);

// What went wrong, in Russian, to follow a lead such as "Построение остановлено: ".
QString failureReason(const host::HostError& error);
// Russian text for a failed build.
QString describeFailure(const host::HostError& error);
QString describeFailure(const ArithmeticError& error);
// Appended when the failed build had made copies that stay in the drawing.
QString keptCopiesNote();
// What the user reads when the host does not answer in time.
QString notAnsweringText();

// The drawing program the add-on drives, as its messages name it: «Чертёж» unless set
// at start (LibreOffice Draw). Set once, before any message.
QString hostProgramName();
void setHostProgramName(const QString& quotedName);

class BuildCancelled : public std::exception {};

// The loop body every construction shares: duplicate the source (found again by
// name on the active page), write the copy's cells through the selection's primary
// item, record its ID, deselect, pause when animated. IDs are collected without
// waiting and moved into the journal at pauses, progress points and the end.
class Copier {
public:
    Copier(BuildEnv& env, qint64 total);

    // Duplicates the shape named `name` on the active page; returns the copy
    // (the active window's primary item). The build stops with PageChanged when the
    // user has switched the window to another page since the build began.
    host::Shape duplicate(const QString& name);
    // FormulaForce of the number text of `value`.
    void force(const host::Shape& copy, const QString& cell, double value);
    // FormulaForce of the number text of the cell's value plus `addend`, worked out by
    // the host: the same text as force() with the value read first, without waiting
    // for the read.
    void forceSum(const host::Shape& copy, const QString& cell, double addend);
    // ID to the journal, deselect, animation pause, progress. Throws BuildCancelled.
    void finishCopy(const host::Shape& copy);

    // Waits for the host and moves every known ID into the journal.
    void commit();
    // Sends the copies made so far without waiting; moves the IDs already answered
    // into the journal.
    void send();
    // After a failure: a copy that was made but not finished still goes to the journal.
    void recordUnfinished();
    // A shape the build made other than by duplicate() goes to the journal too.
    void record(const host::Shape& shape);
    qint64 made() const { return made_; }
    // The page the build works on (0 until the construction has read it).
    int page() const { return page_; }
    // Binds the build to its drawing and page: copies are made on that page only, and
    // every ID goes to the journal with both.
    void bind(const QString& document, int page);

    // Copies sent to the host in one go at most, so that a batch never ends inside a
    // copy (the user could act in the host between two batches). Each batch costs
    // both processes and the bus a fixed amount: fewer, larger ones cost less CPU,
    // while four in flight still keep the host busy from the first batch on. At most
    // 8 calls a copy, so kBatchLimit of the link is never reached inside a copy.
    static constexpr int kCopiesPerBatch = 200;

private:
    BuildEnv& env_;
    qint64 total_;
    qint64 made_ = 0;
    qint64 index_ = 0;      // of the next copy in the build's order
    bool passing_ = false;  // the copy being made is outside the run's part
    std::unique_ptr<host::Link> passedOver_; // where such a copy's calls fail
    void recordAnswered(bool all);
    void addToJournal(int id);
    std::deque<host::Pending<int>> pending_;
    host::Pending<int> unfinished_; // the Duplicate of the copy being made
    QString sourceName_;
    QString document_;
    int page_ = 0;
    std::optional<host::Shape> source_; // the shape named sourceName_ on the active page
    int sinceCommit_ = 0;
    // One clock, read once a copy: when progress and events were last handled. The
    // coarse monotonic clock (a few ms fine) costs a fraction of the precise one, and
    // the intervals it measures are tens of ms.
    qint64 elapsedMs() const;
    qint64 startMs_ = 0;
    qint64 progressAt_ = 0;
    qint64 eventsAt_ = 0;
};

// Runs `body` as one undo step of the host, with the journal bound to the active
// page and to the drawing the host holds, turning failures into a result. Every call
// of the build is bound to that drawing: if the host replaces it meanwhile, the build
// stops with DocumentChanged and touches nothing of the new one. `body` returns
// normally when done.
BuildResult runConstruction(BuildEnv& env, const QString& undoText, const std::function<void(Copier&)>& body,
                            qint64 total);

// Deletes the shapes `ids` of page `pageId` (0: whichever page is active) as one undo
// step named `undoText`, only while the host holds the drawing `documentId`: the IDs
// would name other shapes in another one. Shapes that are gone already are skipped,
// and so is the whole list when its page is gone.
// Throws HostError (DocumentChanged for another drawing).
void deleteShapes(const host::Application& app, const QString& documentId, int pageId, const std::vector<int>& ids,
                  const QString& undoText);

} // namespace builders
