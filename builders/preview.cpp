#include "preview.h"
#include "host/numbertext.h"

#include <QtEndian>
#include <sys/mman.h>
#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <type_traits>

namespace builders {

// Tens of thousands of them are made a preview: a plain copy each.
static_assert(std::is_trivially_copyable_v<RecordingLink::Made>);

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

void RecordingLink::MadeList::addBlock()
{
    // A small preview stays in the first block, of pages touched as needed.
    void* block = blocks_.empty() ? std::malloc(kBlockBytes) : std::aligned_alloc(kBlockBytes, kBlockBytes);
    if (!block)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (!blocks_.empty())
        madvise(block, kBlockBytes, MADV_HUGEPAGE); // a hint: refused, the block is as good
#endif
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
    return run(QStringLiteral("CheckActivePage"), onError, [] { return QVariant(); });
}

host::CallHandle RecordingLink::doDeselectAll(host::OnError onError)
{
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
    return real_->wait(real_->call(op, args));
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

// Runs `build` over a RecordingLink in place of env's link, then turns what it made
// into SetPreview's arrays.
template <class Build>
PreviewResult recordPreview(const BuildEnv& env, Build build)
{
    auto recorder = std::make_shared<RecordingLink>(env.app.linkPtr());
    BuildEnv local{host::Application(recorder)};
    // No journal: nothing is made, and asking for the IDs of copies costs a call each.
    local.decimal = env.decimal;
    local.progress = env.progress;
    local.progressIntervalMs = env.progressIntervalMs;
    local.handleEvents = env.handleEvents;
    local.confirmLarge = env.confirmLarge;

    PreviewResult result;
    result.build = build(local);
    result.shapesRead = recorder->realShapes();
    if (result.build.outcome != Outcome::Built)
        return result;
    PreviewData& d = result.data;
    try {
        d.page = recorder->activePage();
        const RecordingLink::MadeList& made = recorder->made();
        d.copies.reserve(made.size() * 3);
        enum { PinX, PinY, Angle, BeginX, BeginY, EndX, EndY };
        for (size_t k = 0; k < made.size(); ++k) {
            const RecordingLink::Made& m = made[k];
            if (m.deleted)
                continue;
            auto cell = [&](int i) { return recorder->placeCellOf(m, i); };
            // One value at a time: an insert of a list a copy costs a call of memmove each.
            auto append = [&](std::vector<double>& to, std::initializer_list<int> cells) {
                for (const int i : cells)
                    to.push_back(cell(i));
            };
            if (m.sourceId == 0) {
                d.letters.append(recorder->textOf(m));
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
    } catch (const host::HostError& e) {
        result.build = failed(e);
        result.data = {};
    }
    return result;
}

} // namespace

PreviewResult previewRectArray(const BuildEnv& env, const RectArrayInput& input)
{
    return recordPreview(env, [&](BuildEnv& local) { return buildRectArray(local, input); });
}

PreviewResult previewCircularArray(const BuildEnv& env, const CircularArrayInput& input)
{
    return recordPreview(env, [&](BuildEnv& local) { return buildCircularArray(local, input); });
}

PreviewResult previewTextArc(const BuildEnv& env, const TextArcInput& input)
{
    return recordPreview(env, [&](BuildEnv& local) -> BuildResult {
        const TextArcResult r = buildTextArc(local, input);
        if (r.centreLost)
            return withOutcome(Outcome::NothingPicked);
        return r;
    });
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
