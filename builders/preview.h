#pragma once
#include "circulararray.h"
#include "rectarray.h"
#include "textarc.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// What a construction would make, worked out by the construction itself without
// touching the drawing: it runs over a RecordingLink, which reads the picked shapes
// from the host once and keeps every write to a copy to itself.
namespace builders {

// A host::Link that answers the calls the constructions make without changing the
// drawing. Duplicate and DrawRectangle give fresh IDs of made-up shapes; writes to
// them are recorded, with each number as the host would store it (its text of 15
// significant digits read back, or the value itself for SetResultIU); reads of real
// shapes go to `real` once and are remembered.
class RecordingLink : public host::Link {
    Q_OBJECT
public:
    explicit RecordingLink(std::shared_ptr<host::Link> real, QObject* parent = nullptr);

    host::CallHandle call(const QString& op, QVariantList args, host::OnError onError = host::OnError::Stop) override;
    void flush() override;

    // A shape that would be made, in the order made.
    struct Made {
        int id = 0;
        int sourceId = 0;     // the real shape copied; 0 for one drawn (a letter template)
        bool oneD = false;
        bool deleted = false;
        // The cells that place a shape, as written (`written` has bit i for kPlaceCells[i]);
        // writes of any other cell change nothing a preview shows.
        quint8 written = 0;
        int text = -1;        // index of its text in texts(); -1 for none
        std::array<double, 7> cells{};
    };
    static constexpr std::array<const char*, 7> kPlaceCells = {"PinX", "PinY", "Angle", "BeginX", "BeginY", "EndX", "EndY"};
    // The made shapes in blocks: a million of them grow without being copied, and
    // without an allocation a copy.
    class MadeList {
    public:
        size_t size() const { return size_; }
        Made& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }
        const Made& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
        Made& push_back(const Made& shape)
        {
            if (size_ == blocks_.size() * kBlock)
                addBlock();
            Made* slot = &(*this)[size_++];
            std::memcpy(static_cast<void*>(slot), &shape, sizeof(Made)); // a block is raw: no fill first
            return *slot;
        }

    private:
        // 2 MiB a block: past the first, the system may back each with one large page,
        // which is filled once rather than faulted in 4 KiB at a time.
        static constexpr size_t kBlockBytes = size_t(2) << 20;
        static constexpr size_t kBlock = kBlockBytes / sizeof(Made);
        // Blocks go back to a pool for the next preview: typing makes preview after
        // preview of about the same size, and a block used before costs no page faults.
        struct Free {
            void operator()(Made* p) const;
        };
        void addBlock();
        std::vector<std::unique_ptr<Made[], Free>> blocks_;
        size_t size_ = 0;
    };
    const MadeList& made() const { return made_; }
    QString textOf(const Made& shape) const { return shape.text >= 0 ? texts_[size_t(shape.text)] : QString(); }
    // A cell of a made shape as the host would hold it: written, or its source's.
    double cellOf(const Made& shape, const QString& cell);
    // The same for kPlaceCells[index].
    double placeCellOf(const Made& shape, int index);
    int activePage();
    // The real shapes read (their IDs), each once.
    std::vector<int> realShapes() const;

    // A link for one part of a large preview, on another thread: it answers the reads
    // this one has made and fails with Internal at any other (no call reaches the host
    // from there).
    std::shared_ptr<RecordingLink> forPart() const;

protected:
    // The calls of every copy, without argument lists or number text.
    host::CallHandle doCheckActivePage(int page, host::OnError onError) override;
    host::CallHandle doDuplicate(int page, const QString& ref, host::OnError onError) override;
    host::CallHandle doDeselectAll(host::OnError onError) override;
    host::CallHandle doSetNumber(int page, const QString& ref, const QString& cell, double value, QChar decimal,
                                 host::OnError onError) override;
    host::CallHandle doSetNumberSum(int page, const QString& ref, const QString& cell, double addend, QChar decimal,
                                    host::OnError onError) override;

private:
    // Answers a call (`answer` gives its value, or nothing, or throws HostError) as call() does.
    template <class Answer>
    host::CallHandle run(const QString& op, host::OnError onError, Answer answer);
    QVariant answer(const QString& op, const QVariantList& args);
    int duplicate(int page, const QString& ref);
    void setNumber(const QString& op, const QString& ref, const QString& cell, double value);
    void setNumberSum(const QString& op, const QString& ref, const QString& cell, double addend);
    void record(Made& shape, int index, double value);
    QVariant real(const QString& op, const QVariantList& args);
    Made* madeByRef(const QVariant& ref);
    Made* madeByRef(QStringView ref);
    // The real shape's ID for a reference, asked once.
    int realId(int page, const QString& ref);
    bool realOneD(int page, int id);
    double realCell(int id, const QString& cell);
    double realPlaceCell(int id, int index);

    std::shared_ptr<host::Link> real_;
    // Made-up IDs count down from -1: made_[-id - 1] is the shape with that ID.
    MadeList made_;
    std::vector<QString> texts_;
    // The one answer of every call that gives nothing back: no allocation a call.
    host::CallHandle done_;
    // The answer of the last call with a value, used again once nobody holds it.
    host::CallHandle valued_;
    // The real shapes read, by "page|ref" and by ID; a copy loop asks for one source
    // again and again, so the last reference is answered without a look-up.
    QHash<QPair<int, QString>, int> realIds_;
    int lastIdPage_ = 0;
    QString lastIdRef_;
    int lastId_ = 0;
    struct RealPlace {
        std::array<double, 7> cells{};
        quint8 known = 0;
    };
    QHash<int, RealPlace> realPlaces_;    // the place cells of real shapes, read once
    QHash<QPair<int, QString>, double> realCells_; // any other cell
    QHash<int, bool> realOneD_;
    int primary_ = 0;                     // the made-up shape selected last
    int activePage_ = 0;
    QString document_;
    host::CallHandle firstFailure_;
};

// The arrays of the host's SetPreview call.
struct PreviewData {
    int page = 0;
    int source = 0;
    std::vector<double> copies;        // pinX, pinY, angle
    std::vector<double> lines;         // beginX, beginY, endX, endY
    QStringList letters;
    std::vector<double> letterPlaces;  // pinX, pinY, angle, charSize
    qsizetype count() const { return qsizetype(copies.size() / 3 + lines.size() / 4) + letters.size(); }

    PreviewData() = default;
    PreviewData(const PreviewData&) = default;
    PreviewData(PreviewData&&) = default;
    PreviewData& operator=(const PreviewData&) = default;
    PreviewData& operator=(PreviewData&&) = default;
    // Large arrays go back to a pool for the next preview (see spareValues).
    ~PreviewData();
};

// An empty array with room for `values` doubles: one a preview gave back when there is
// one (its pages are in memory already; a fresh one costs a page fault per 4 KiB).
std::vector<double> spareValues(size_t values);

// How a preview computation went: Built with `data`, or why not.
struct PreviewResult {
    BuildResult build;
    PreviewData data;
    std::vector<int> shapesRead; // the IDs of the real shapes it read: a change of one changes it
    int parts = 1;               // worked out in this many parts at once
};

// Arrays of at least `copies` copies are worked out in two parts at once, one on
// another thread, when the machine has two cores or more (default kPreviewPartsFrom).
inline constexpr qint64 kPreviewPartsFrom = 50000;
void setPreviewPartsFrom(qint64 copies);

// The preview of each construction; `env` as for the build (its journal is not
// touched; progress may cancel). Host reads go through `env.app`'s link.
PreviewResult previewRectArray(const BuildEnv& env, const RectArrayInput& input);
PreviewResult previewCircularArray(const BuildEnv& env, const CircularArrayInput& input);
PreviewResult previewTextArc(const BuildEnv& env, const TextArcInput& input);

// The SetPreview call for `data` (queued), and ClearPreview.
host::CallHandle sendPreview(host::Link& link, const PreviewData& data);
void clearPreview(host::Link& link);

// The host's character size of a new shape (12 pt), in inches: the letter template's.
inline constexpr double kNewShapeCharSize = 12.0 / 72.0;

} // namespace builders
