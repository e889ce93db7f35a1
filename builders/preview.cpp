#include "preview.h"
#include "host/numbertext.h"

#include <QtEndian>
#include <sys/mman.h>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <string_view>
#include <type_traits>

namespace builders {

// Tens of thousands of them are made a preview: a plain copy each.
static_assert(std::is_trivially_copyable_v<RecordingLink::Made>);
static_assert(sizeof(RecordingLink::Made) == 72);

namespace {

const QString kMadeName = QStringLiteral("\u0001made.%1"); // no real shape's name starts so
constexpr std::u16string_view kMadePrefix = u"name:\u0001made.";

// A number text as the host reads it: the decimal separator back to a point. Not a
// plain number (a formula): nullopt. The texts the builders write are short and
// plain: they are read without allocating, and anything else as the host reads it.
std::optional<double> numberValue(QStringView text, QChar decimal)
{
    char buffer[48];
    const qsizetype n = text.size();
    bool plain = n > 0 && n <= qsizetype(sizeof buffer);
    for (qsizetype i = 0; plain && i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == decimal.unicode())
            buffer[i] = '.';
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'E' || c == u'e' || (c == u'+' && i > 0))
            buffer[i] = char(c);
        else
            plain = false;
    }
    if (plain) {
        double v = 0;
        const auto [end, error] = std::from_chars(buffer, buffer + n, v);
        if (error == std::errc() && end == buffer + n && std::isfinite(v))
            return v;
    }
    QString copy = text.toString();
    if (decimal != QLatin1Char('.'))
        copy.replace(decimal, QLatin1Char('.'));
    bool ok = false;
    const double v = copy.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// An integer after a prefix of a reference ("id:-12"); nullopt when it is not one.
std::optional<int> idAfter(QStringView text, qsizetype prefix)
{
    const QStringView digits = text.mid(prefix);
    if (digits.isEmpty() || digits.size() > 11)
        return std::nullopt;
    qint64 v = 0;
    qsizetype i = digits[0] == u'-' ? 1 : 0;
    if (i == digits.size())
        return std::nullopt;
    for (; i < digits.size(); ++i) {
        const char16_t c = digits[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    if (digits[0] == u'-')
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

bool startsWith(QStringView text, std::u16string_view prefix)
{
    return text.size() >= qsizetype(prefix.size())
        && std::u16string_view(text.utf16(), prefix.size()) == prefix;
}

// The index of a cell in RecordingLink::kPlaceCells, or -1.
int placeCell(QStringView cell)
{
    static constexpr std::array<std::u16string_view, 7> names = {u"PinX", u"PinY", u"Angle", u"BeginX",
                                                                 u"BeginY", u"EndX", u"EndY"};
    const std::u16string_view c(cell.utf16(), size_t(cell.size()));
    for (size_t i = 0; i < names.size(); ++i)
        if (c == names[i])
            return int(i);
    return -1;
}

// The calls the constructions make, looked up once a call.
enum class Op {
    Unknown, Ignored, DocumentId, ActivePage, Duplicate, DrawRectangle, ID, Name, OneD, ResultIU, SetText,
    Delete, SetResultIU, SetFormula, SetFormulaForceSum,
};

Op lookUpOp(const QString& op)
{
    static const QHash<QString, Op> ops = {
        // Nothing the drawing shows changes: steps, selection and looks are not recorded.
        {QStringLiteral("CheckActivePage"), Op::Ignored},
        {QStringLiteral("BeginUndoScope"), Op::Ignored},
        {QStringLiteral("EndUndoScope"), Op::Ignored},
        {QStringLiteral("DeselectAll"), Op::Ignored},
        {QStringLiteral("Select"), Op::Ignored},
        {QStringLiteral("SetFillStyle"), Op::Ignored},
        {QStringLiteral("SetLineStyle"), Op::Ignored},
        {QStringLiteral("CheckDocument"), Op::Ignored},
        {QStringLiteral("DocumentId"), Op::DocumentId},
        {QStringLiteral("ActivePage"), Op::ActivePage},
        {QStringLiteral("Duplicate"), Op::Duplicate},
        {QStringLiteral("DrawRectangle"), Op::DrawRectangle},
        {QStringLiteral("ID"), Op::ID},
        {QStringLiteral("Name"), Op::Name},
        {QStringLiteral("OneD"), Op::OneD},
        {QStringLiteral("ResultIU"), Op::ResultIU},
        {QStringLiteral("SetText"), Op::SetText},
        {QStringLiteral("Delete"), Op::Delete},
        {QStringLiteral("SetResultIU"), Op::SetResultIU},
        {QStringLiteral("SetFormula"), Op::SetFormula},
        {QStringLiteral("SetFormulaForce"), Op::SetFormula},
        {QStringLiteral("SetFormulaForceSum"), Op::SetFormulaForceSum},
    };
    return ops.value(op, Op::Unknown);
}

// The builders name their calls with literals: a call's op is most often the very
// text of an earlier one. Ops seen lately are kept by where their text lies, and
// compared, which costs less than hashing.
Op opOf(const QString& op)
{
    struct Seen {
        QString text;
        Op code = Op::Unknown;
    };
    static thread_local std::array<Seen, 32> seen;
    Seen& slot = seen[(quintptr(op.constData()) >> 4) % seen.size()];
    if (slot.text == op && !op.isNull())
        return slot.code;
    slot.text = op;
    slot.code = lookUpOp(op);
    return slot.code;
}

// A string argument without a copy (empty when it is not a string).
QStringView stringArg(const QVariantList& args, qsizetype i)
{
    if (i >= args.size() || args[i].metaType().id() != QMetaType::QString)
        return {};
    return *static_cast<const QString*>(args[i].constData());
}

} // namespace

namespace {

// Spare blocks of made shapes, shared by every preview: at most 80 MiB, what a
// preview of a million copies takes.
struct SpareBlocks {
    static constexpr size_t kMaxSpare = 40;
    std::mutex mutex;
    std::vector<void*> blocks;
    ~SpareBlocks()
    {
        for (void* b : blocks)
            std::free(b);
    }
};
SpareBlocks& spare()
{
    static SpareBlocks pool;
    return pool;
}

// Spare arrays of previews: at most kMaxSpare of a million values or more.
struct SpareValues {
    static constexpr size_t kMaxSpare = 3;
    static constexpr size_t kLeast = size_t(1) << 20;
    std::mutex mutex;
    std::vector<std::vector<double>> arrays;
};
SpareValues& spareArrays()
{
    static SpareValues pool;
    return pool;
}

void giveBack(std::vector<double>& values)
{
    if (values.capacity() < SpareValues::kLeast)
        return;
    values.clear();
    SpareValues& pool = spareArrays();
    const std::lock_guard lock(pool.mutex);
    if (pool.arrays.size() < SpareValues::kMaxSpare)
        pool.arrays.push_back(std::move(values));
}

} // namespace

PreviewData::~PreviewData()
{
    giveBack(copies);
    giveBack(lines);
    giveBack(letterPlaces);
}

std::vector<double> spareValues(size_t values)
{
    std::vector<double> taken;
    if (values >= SpareValues::kLeast) {
        SpareValues& pool = spareArrays();
        const std::lock_guard lock(pool.mutex);
        // The smallest that is large enough.
        auto best = pool.arrays.end();
        for (auto it = pool.arrays.begin(); it != pool.arrays.end(); ++it)
            if (it->capacity() >= values && (best == pool.arrays.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != pool.arrays.end()) {
            taken = std::move(*best);
            pool.arrays.erase(best);
        }
    }
    if (taken.capacity() < values) {
        taken.reserve(values);
#ifdef MADV_HUGEPAGE
        // A fresh array of megabytes: backed by large pages it costs a page fault per
        // 2 MiB when first written, not per 4 KiB. A hint; refused, it is as good.
        if (values >= SpareValues::kLeast) {
            const std::uintptr_t huge = std::uintptr_t(2) << 20;
            const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(taken.data()) + huge - 1) & ~(huge - 1);
            const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(taken.data() + taken.capacity()) & ~(huge - 1);
            if (to > from)
                madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        }
#endif
    }
    return taken;
}

void RecordingLink::MadeList::Free::operator()(Made* p) const
{
    SpareBlocks& pool = spare();
    {
        const std::lock_guard lock(pool.mutex);
        if (pool.blocks.size() < SpareBlocks::kMaxSpare) {
            pool.blocks.push_back(p);
            return;
        }
    }
    std::free(p);
}

void RecordingLink::MadeList::addBlock()
{
    void* block = nullptr;
    {
        SpareBlocks& pool = spare();
        const std::lock_guard lock(pool.mutex);
        if (!pool.blocks.empty()) {
            block = pool.blocks.back();
            pool.blocks.pop_back();
        }
    }
    if (!block) {
        // A small preview stays in the first block, of pages touched as needed.
        block = blocks_.empty() ? std::malloc(kBlockBytes) : std::aligned_alloc(kBlockBytes, kBlockBytes);
        if (!block)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (!blocks_.empty())
            madvise(block, kBlockBytes, MADV_HUGEPAGE); // a hint: refused, the block is as good
#endif
    }
    blocks_.emplace_back(static_cast<Made*>(block));
}

RecordingLink::RecordingLink(std::shared_ptr<host::Link> real, QObject* parent)
    : Link(parent), real_(std::move(real)), done_(std::make_shared<host::CallState>())
{
    done_->status = host::CallState::Done;
}

template <class Answer>
host::CallHandle RecordingLink::run(const QString& op, host::OnError onError, Answer answer)
{
    if (firstFailure_) {
        auto skipped = std::make_shared<host::CallState>();
        skipped->operation = op;
        skipped->status = host::CallState::Skipped;
        return skipped;
    }
    try {
        QVariant value = answer();
        if (!value.isValid())
            return done_;
        if (!valued_ || valued_.use_count() > 1)
            valued_ = std::make_shared<host::CallState>();
        valued_->operation = op;
        valued_->value = std::move(value);
        valued_->status = host::CallState::Done;
        return valued_;
    } catch (const host::HostError& e) {
        auto handle = std::make_shared<host::CallState>();
        handle->operation = op;
        handle->status = host::CallState::Failed;
        handle->errorName = e.name();
        handle->errorMessage = e.message();
        if (onError == host::OnError::Stop)
            firstFailure_ = handle;
        return handle;
    }
}

host::CallHandle RecordingLink::call(const QString& op, QVariantList args, host::OnError onError)
{
    return run(op, onError, [&] { return answer(op, args); });
}

host::CallHandle RecordingLink::doCheckActivePage(int, host::OnError onError)
{
    if (!firstFailure_)
        return done_;
    return run(QStringLiteral("CheckActivePage"), onError, [] { return QVariant(); });
}

host::CallHandle RecordingLink::doDeselectAll(host::OnError onError)
{
    if (!firstFailure_)
        return done_;
    return run(QStringLiteral("DeselectAll"), onError, [] { return QVariant(); });
}

host::CallHandle RecordingLink::doDuplicate(int page, const QString& ref, host::OnError onError)
{
    return run(QStringLiteral("Duplicate"), onError, [&] { return QVariant(duplicate(page, ref)); });
}

host::CallHandle RecordingLink::doSetNumber(int, const QString& ref, const QString& cell, double value, QChar,
                                            host::OnError onError)
{
    const QString op = QStringLiteral("SetFormulaForce");
    return run(op, onError, [&] {
        setNumber(op, ref, cell, value);
        return QVariant();
    });
}

host::CallHandle RecordingLink::doSetNumberSum(int, const QString& ref, const QString& cell, double addend, QChar,
                                               host::OnError onError)
{
    const QString op = QStringLiteral("SetFormulaForceSum");
    return run(op, onError, [&] {
        setNumberSum(op, ref, cell, addend);
        return QVariant();
    });
}

void RecordingLink::record(Made& shape, int index, double value)
{
    if (index >= 0) {
        shape.cells[size_t(index)] = value;
        shape.written |= quint8(1u << index);
    }
}

int RecordingLink::duplicate(int page, const QString& ref)
{
    Made copy;
    if (const Made* from = madeByRef(QStringView(ref))) {
        copy = *from;
    } else {
        copy.sourceId = realId(page, ref);
        copy.oneD = realOneD(page, copy.sourceId);
    }
    copy.id = -int(made_.size()) - 1;
    copy.deleted = false;
    primary_ = made_.push_back(copy).id;
    return primary_;
}

// As the host takes a number's text: the value it holds is the text read back.
void RecordingLink::setNumber(const QString& op, const QString& ref, const QString& cell, double value)
{
    Made* m = madeByRef(QStringView(ref));
    if (!m)
        throw host::HostError(QStringLiteral("Internal"), QStringLiteral("%1 of a real shape while previewing").arg(op), op);
    const int i = placeCell(cell);
    if (i < 0)
        return;
    const std::optional<double> v = host::formulaNumberValue(value);
    if (!v)
        throw host::HostError(QStringLiteral("BadFormula"), QStringLiteral("number out of range"), op);
    record(*m, i, *v);
}

// As the host works it out: the sum's text of 15 significant digits, read back.
void RecordingLink::setNumberSum(const QString& op, const QString& ref, const QString& cell, double addend)
{
    Made* m = madeByRef(QStringView(ref));
    if (!m)
        throw host::HostError(QStringLiteral("Internal"), QStringLiteral("%1 of a real shape while previewing").arg(op), op);
    const double sum = cellOf(*m, cell) + addend;
    if (!std::isfinite(sum))
        throw host::HostError(QStringLiteral("BadValue"), QStringLiteral("the sum is not a finite number"), op);
    const std::optional<double> v = host::formulaNumberValue(sum);
    if (!v)
        throw host::HostError(QStringLiteral("BadFormula"), QStringLiteral("number out of range"), op);
    record(*m, placeCell(cell), *v);
}

void RecordingLink::flush()
{
    if (host::CallHandle failure = std::exchange(firstFailure_, nullptr))
        throw host::HostError(failure->errorName, failure->errorMessage, failure->operation);
}

QVariant RecordingLink::real(const QString& op, const QVariantList& args)
{
    if (!real_)
        throw host::HostError(QStringLiteral("Internal"), QStringLiteral("%1 of the drawing in a part of a preview").arg(op), op);
    return real_->wait(real_->call(op, args));
}

std::shared_ptr<RecordingLink> RecordingLink::forPart() const
{
    auto part = std::make_shared<RecordingLink>(nullptr);
    // Deep copies: the part's thread shares no reference count with this one.
    auto own = [](const QString& s) { return QString(s.constData(), s.size()); };
    for (auto it = realIds_.cbegin(); it != realIds_.cend(); ++it)
        part->realIds_.insert(QPair<int, QString>(it.key().first, own(it.key().second)), it.value());
    part->realPlaces_ = realPlaces_;
    part->realPlaces_.detach();
    for (auto it = realCells_.cbegin(); it != realCells_.cend(); ++it)
        part->realCells_.insert(QPair<int, QString>(it.key().first, own(it.key().second)), it.value());
    part->realOneD_ = realOneD_;
    part->realOneD_.detach();
    part->activePage_ = activePage_;
    part->document_ = own(document_);
    return part;
}

int RecordingLink::activePage()
{
    if (activePage_ == 0)
        activePage_ = real(QStringLiteral("ActivePage"), {}).toInt();
    return activePage_;
}

RecordingLink::Made* RecordingLink::madeByRef(const QVariant& refArg)
{
    if (refArg.metaType().id() != QMetaType::QString)
        return nullptr;
    return madeByRef(QStringView(*static_cast<const QString*>(refArg.constData())));
}

RecordingLink::Made* RecordingLink::madeByRef(QStringView ref)
{
    std::optional<int> id;
    if (ref == u"primary")
        id = primary_;
    else if (startsWith(ref, u"id:"))
        id = idAfter(ref, 3);
    else if (startsWith(ref, kMadePrefix))
        id = idAfter(ref, qsizetype(kMadePrefix.size()));
    if (!id || *id >= 0)
        return nullptr;
    const qint64 index = -qint64(*id) - 1;
    return index < qint64(made_.size()) ? &made_[size_t(index)] : nullptr;
}

int RecordingLink::realId(int page, const QString& ref)
{
    if (lastId_ != 0 && page == lastIdPage_ && ref == lastIdRef_)
        return lastId_;
    const QPair<int, QString> key(page, ref);
    auto it = realIds_.constFind(key);
    if (it == realIds_.constEnd())
        it = realIds_.insert(key, real(QStringLiteral("ID"), {page, ref}).toInt());
    lastIdPage_ = page;
    lastIdRef_ = ref;
    lastId_ = *it;
    return lastId_;
}

std::vector<int> RecordingLink::realShapes() const
{
    std::vector<int> ids;
    for (const int id : realIds_)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    return ids;
}

bool RecordingLink::realOneD(int page, int id)
{
    const auto known = realOneD_.constFind(id);
    if (known != realOneD_.constEnd())
        return *known;
    const bool oneD = real(QStringLiteral("OneD"), {page, QStringLiteral("id:%1").arg(id)}).toInt() == -1;
    realOneD_.insert(id, oneD);
    return oneD;
}

double RecordingLink::realCell(int id, const QString& cell)
{
    const int i = placeCell(cell);
    if (i >= 0)
        return realPlaceCell(id, i);
    const QPair<int, QString> key(id, cell);
    const auto it = realCells_.constFind(key);
    if (it != realCells_.constEnd())
        return *it;
    const double v = real(QStringLiteral("ResultIU"), {activePage(), QStringLiteral("id:%1").arg(id), cell}).toDouble();
    realCells_.insert(key, v);
    return v;
}

double RecordingLink::realPlaceCell(int id, int index)
{
    RealPlace& place = realPlaces_[id];
    if (!(place.known & (1u << index))) {
        place.cells[size_t(index)] = real(QStringLiteral("ResultIU"),
                                          {activePage(), QStringLiteral("id:%1").arg(id),
                                           QString::fromLatin1(kPlaceCells[size_t(index)])})
                                         .toDouble();
        place.known |= quint8(1u << index);
    }
    return place.cells[size_t(index)];
}

double RecordingLink::placeCellOf(const Made& shape, int index)
{
    if (shape.written & (1u << index))
        return shape.cells[size_t(index)];
    return shape.sourceId != 0 ? realPlaceCell(shape.sourceId, index) : 0.0;
}

double RecordingLink::cellOf(const Made& shape, const QString& cell)
{
    const int i = placeCell(cell);
    if (i >= 0)
        return placeCellOf(shape, i);
    return shape.sourceId != 0 ? realCell(shape.sourceId, cell) : 0.0;
}

QVariant RecordingLink::answer(const QString& op, const QVariantList& args)
{
    const Op code = opOf(op);
    auto arg = [&](int i) { return args.value(i); };

    switch (code) {
    case Op::Ignored:
        return {};
    case Op::DocumentId:
        if (document_.isEmpty())
            document_ = real(op, {}).toString();
        return document_;
    case Op::ActivePage:
        return activePage();
    case Op::Duplicate:
        return duplicate(arg(0).toInt(), arg(1).toString());
    case Op::DrawRectangle: {
        Made shape;
        shape.id = -int(made_.size()) - 1;
        shape.cells[0] = (arg(1).toDouble() + arg(3).toDouble()) / 2; // PinX, PinY
        shape.cells[1] = (arg(2).toDouble() + arg(4).toDouble()) / 2;
        shape.written = 0b11;
        primary_ = made_.push_back(shape).id;
        return primary_;
    }
    default:
        break;
    }

    if (Made* m = args.size() > 1 ? madeByRef(args[1]) : nullptr) {
        switch (code) {
        case Op::ID:
            return m->id;
        case Op::Name:
            return kMadeName.arg(m->id);
        case Op::OneD:
            return m->oneD ? -1 : 0;
        case Op::ResultIU:
            return cellOf(*m, arg(2).toString());
        case Op::SetText:
            m->text = int(texts_.size());
            texts_.push_back(arg(2).toString());
            return {};
        case Op::Delete:
            m->deleted = true;
            return {};
        case Op::SetResultIU:
            record(*m, placeCell(stringArg(args, 2)), arg(3).toDouble());
            return {};
        case Op::SetFormula: {
            // A formula (GUARD(Char.Size) and the like) changes no place.
            const int i = placeCell(stringArg(args, 2));
            if (i < 0)
                return {};
            const QStringView text = stringArg(args, 3);
            const QChar decimal = text.contains(QLatin1Char(',')) ? QLatin1Char(',') : QLatin1Char('.');
            if (const std::optional<double> v = numberValue(text, decimal))
                record(*m, i, *v);
            return {};
        }
        case Op::SetFormulaForceSum:
            setNumberSum(op, arg(1).toString(), arg(2).toString(), arg(3).toDouble());
            return {};
        default:
            break;
        }
    } else {
        // Reads of the picked shapes, once each.
        switch (code) {
        case Op::ID:
            return realId(arg(0).toInt(), arg(1).toString());
        case Op::OneD:
            return realOneD(arg(0).toInt(), realId(arg(0).toInt(), arg(1).toString())) ? -1 : 0;
        case Op::ResultIU:
            return realCell(realId(arg(0).toInt(), arg(1).toString()), arg(2).toString());
        case Op::Name:
            return real(op, args);
        case Op::SetText:
        case Op::Delete:
        case Op::SetResultIU:
        case Op::SetFormula:
        case Op::SetFormulaForceSum:
            throw host::HostError(QStringLiteral("Internal"), QStringLiteral("%1 of a real shape while previewing").arg(op));
        default:
            break;
        }
    }
    throw host::HostError(QStringLiteral("Internal"), QStringLiteral("%1 is not recorded while previewing").arg(op), op);
}

namespace {

// Turns what `recorder` made into SetPreview's arrays, appended to `d`. Throws HostError
// for a cell of a source it cannot read.
void appendMade(RecordingLink& recorder, PreviewData& d, size_t room = 0)
{
    const RecordingLink::MadeList& made = recorder.made();
    // Copies of one source are all lines or all not: room for `room` of the first kind.
    if (made.size() > 0 && made[0].sourceId != 0) {
        std::vector<double>& to = made[0].oneD ? d.lines : d.copies;
        const size_t values = to.size() + std::max(room, made.size()) * (made[0].oneD ? 4 : 3);
        if (to.empty())
            to = spareValues(values);
        else
            to.reserve(values);
    }
    enum { PinX, PinY, Angle, BeginX, BeginY, EndX, EndY };
    // A cell a copy was not given is its source's: the last source's are kept at hand.
    int lastSource = 0;
    std::array<double, 7> sourceCells{};
    quint8 sourceKnown = 0;
    for (size_t k = 0; k < made.size(); ++k) {
        const RecordingLink::Made& m = made[k];
        if (m.deleted)
            continue;
        auto cell = [&](int i) {
            if ((m.written & (1u << i)) || m.sourceId == 0)
                return recorder.placeCellOf(m, i);
            if (m.sourceId != lastSource) {
                lastSource = m.sourceId;
                sourceKnown = 0;
            }
            if (!(sourceKnown & (1u << i))) {
                sourceCells[size_t(i)] = recorder.placeCellOf(m, i);
                sourceKnown |= quint8(1u << i);
            }
            return sourceCells[size_t(i)];
        };
        // One value at a time: an insert of a list a copy costs a call of memmove each.
        auto append = [&](std::vector<double>& to, std::initializer_list<int> cells) {
            for (const int i : cells)
                to.push_back(cell(i));
        };
        if (m.sourceId == 0) {
            d.letters.append(recorder.textOf(m));
            append(d.letterPlaces, {PinX, PinY, Angle});
            d.letterPlaces.push_back(kNewShapeCharSize);
            continue;
        }
        d.source = m.sourceId;
        if (m.oneD)
            append(d.lines, {BeginX, BeginY, EndX, EndY});
        else
            append(d.copies, {PinX, PinY, Angle});
    }
}

// The caller's settings for a run over `recorder`, without its journal: nothing is
// made, and asking for the IDs of copies costs a call each.
BuildEnv recordingEnv(const BuildEnv& env, std::shared_ptr<RecordingLink> recorder)
{
    BuildEnv local{host::Application(std::move(recorder))};
    local.decimal = env.decimal;
    local.progress = env.progress;
    local.progressIntervalMs = env.progressIntervalMs;
    local.handleEvents = env.handleEvents;
    local.confirmLarge = env.confirmLarge;
    return local;
}

qint64 partsFrom = kPreviewPartsFrom;

int partsAtOnce()
{
    return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// The arrays of one part's run (with room for `room` items), or why there are none.
void finishPart(RecordingLink& recorder, PreviewResult& part, size_t room)
{
    if (part.build.outcome != Outcome::Built)
        return;
    try {
        appendMade(recorder, part.data, room);
    } catch (const host::HostError& e) {
        part.build = failed(e);
    }
}

// The rest of a preview whose first run (over `primed`) stopped after its first copy,
// having read all the construction reads: `planned` copies in two parts, the second on
// a thread of its own, the first here with the caller's progress and events. Null when
// a part needed a read the first run had not made: then the caller works it out whole.
template <class Build>
std::optional<PreviewResult> recordInParts(const BuildEnv& env, Build& build, RecordingLink& primed, qint64 planned)
{
    // The reads may have waited for the host: is the preview still wanted?
    if (!env.progress(0, planned)) {
        PreviewResult cancelled;
        cancelled.build.outcome = Outcome::Cancelled;
        return cancelled;
    }
    const std::array<std::shared_ptr<RecordingLink>, 2> links = {primed.forPart(), primed.forPart()};
    std::array<PreviewResult, 2> parts;
    std::atomic<bool> stop{false};
    auto partEnv = [&](int i) {
        BuildEnv e = recordingEnv(env, links[size_t(i)]);
        e.partFirst = planned * i / 2;
        e.partEnd = planned * (i + 1) / 2;
        e.confirmLarge = [](qint64) { return true; }; // asked already
        return e;
    };
    auto run = [&](int i, BuildEnv& e) {
        try {
            parts[size_t(i)].build = build(e);
            // The first part's arrays take the second's after them without growing.
            finishPart(*links[size_t(i)], parts[size_t(i)], i == 0 ? size_t(planned) : 0);
        } catch (const host::HostError& error) {
            parts[size_t(i)].build = failed(error);
        } catch (const std::exception& error) {
            // Nothing may leave the thread; out of memory, most likely.
            parts[size_t(i)].build = failed(host::HostError(QStringLiteral("OutOfMemory"), QString::fromUtf8(error.what())));
        }
    };

    BuildEnv second = partEnv(1);
    second.handleEvents = {};
    second.progressIntervalMs = kEventsIntervalMs;
    second.progress = [&stop](qint64, qint64) { return !stop.load(std::memory_order_relaxed); };
    std::mutex mutex;
    std::condition_variable ended;
    bool secondDone = false;
    std::thread worker([&] {
        run(1, second);
        const std::lock_guard lock(mutex);
        secondDone = true;
        ended.notify_one();
    });

    BuildEnv first = partEnv(0);
    first.progress = [&](qint64 made, qint64 total) {
        if (!env.progress(made, total))
            stop = true;
        return !stop.load();
    };
    run(0, first);
    // The caller's events go on while the second part ends.
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (ended.wait_for(lock, std::chrono::milliseconds(std::max(env.progressIntervalMs, 1)),
                               [&] { return secondDone; }))
                break;
        }
        if (!env.progress(planned / 2, planned))
            stop = true;
    }
    worker.join();

    for (PreviewResult& part : parts)
        if (part.build.outcome == Outcome::Failed && part.build.errorName == QLatin1String("Internal"))
            return std::nullopt;
    PreviewResult result;
    result.parts = 2;
    for (PreviewResult& part : parts)
        if (part.build.outcome != Outcome::Built) {
            result.build = part.build;
            return result;
        }
    PreviewData& d = result.data;
    d = std::move(parts[0].data);
    const PreviewData& rest = parts[1].data;
    if (rest.source != 0)
        d.source = rest.source;
    d.copies.insert(d.copies.end(), rest.copies.begin(), rest.copies.end());
    d.lines.insert(d.lines.end(), rest.lines.begin(), rest.lines.end());
    d.letters += rest.letters;
    d.letterPlaces.insert(d.letterPlaces.end(), rest.letterPlaces.begin(), rest.letterPlaces.end());
    result.build.copies = parts[0].build.copies + parts[1].build.copies;
    return result;
}

// Runs `build` over a RecordingLink in place of env's link, then turns what it made
// into SetPreview's arrays. With `inParts`, a large one is worked out in two parts at
// once: the same construction run twice, each making half of the copies.
template <class Build>
PreviewResult recordPreview(const BuildEnv& env, Build build, bool inParts)
{
    auto recorder = std::make_shared<RecordingLink>(env.app.linkPtr());
    BuildEnv local = recordingEnv(env, recorder);
    // A large one: this first run ends after its first copy, having read all the
    // construction reads of the drawing; the parts go on from there.
    qint64 inPartsOf = 0;
    if (inParts && partsAtOnce() > 1)
        local.copiesPlanned = [&](qint64 copies) {
            if (copies >= std::max<qint64>(partsFrom, 2)) {
                inPartsOf = copies;
                local.partEnd = 1;
            }
        };

    PreviewResult result;
    result.build = build(local);
    result.shapesRead = recorder->realShapes();
    if (inPartsOf > 0 && result.build.outcome == Outcome::Built) {
        // The first copy's arrays read what any copy's read of the drawing.
        PreviewData first;
        std::optional<PreviewResult> whole;
        try {
            appendMade(*recorder, first);
            whole = recordInParts(env, build, *recorder, inPartsOf);
        } catch (const host::HostError& e) {
            result.build = failed(e);
            return result;
        }
        if (whole) {
            whole->shapesRead = std::move(result.shapesRead);
            whole->data.page = recorder->activePage();
            return std::move(*whole);
        }
        return recordPreview(env, build, false);
    }
    if (result.build.outcome != Outcome::Built)
        return result;
    PreviewData& d = result.data;
    try {
        d.page = recorder->activePage();
        appendMade(*recorder, d);
    } catch (const host::HostError& e) {
        result.build = failed(e);
        result.data = {};
    }
    return result;
}

// The circular array asks for its source's name at every copy: in parts, each part
// asks its own copy, so that the threads share no reference count.
CircularArrayInput ownInput(const CircularArrayInput& in)
{
    CircularArrayInput own = in;
    const QString name = in.shapeName();
    own.shapeName = [name = QString(name.constData(), name.size())] { return name; };
    return own;
}

} // namespace

void setPreviewPartsFrom(qint64 copies)
{
    partsFrom = copies;
}

PreviewResult previewRectArray(const BuildEnv& env, const RectArrayInput& input)
{
    return recordPreview(env, [&](BuildEnv& local) {
        RectArrayInput own = input;
        own.shapeName = QString(input.shapeName.constData(), input.shapeName.size());
        return buildRectArray(local, own);
    }, true);
}

PreviewResult previewCircularArray(const BuildEnv& env, const CircularArrayInput& input)
{
    return recordPreview(env, [&](BuildEnv& local) { return buildCircularArray(local, ownInput(input)); }, true);
}

PreviewResult previewTextArc(const BuildEnv& env, const TextArcInput& input)
{
    return recordPreview(env, [&](BuildEnv& local) -> BuildResult {
        const TextArcResult r = buildTextArc(local, input);
        if (r.centreLost)
            return withOutcome(Outcome::NothingPicked);
        return r;
    }, false);
}

host::CallHandle sendPreview(host::Link& link, const PreviewData& d)
{
    return link.setPreview(d.page, d.source, d.copies, d.lines, d.letters, d.letterPlaces, host::OnError::Continue);
}

void clearPreview(host::Link& link)
{
    link.call(QStringLiteral("ClearPreview"), {}, host::OnError::Continue);
}

} // namespace builders
