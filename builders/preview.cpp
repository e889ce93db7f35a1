#include "preview.h"

#include <QtEndian>

namespace builders {

namespace {

const QString kMadeName = QStringLiteral("\u0001made.%1"); // no real shape's name starts so

// A number text as the host reads it: the decimal separator back to a point. Not a
// plain number (a formula): nullopt.
std::optional<double> numberValue(QString text, QChar decimal)
{
    if (decimal != QLatin1Char('.'))
        text.replace(decimal, QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QByteArray pack(const std::vector<double>& values)
{
    QByteArray bytes(qsizetype(values.size() * sizeof(double)), Qt::Uninitialized);
    char* p = bytes.data();
    for (const double v : values) {
        qToLittleEndian(v, p);
        p += sizeof(double);
    }
    return bytes;
}

} // namespace

RecordingLink::RecordingLink(std::shared_ptr<host::Link> real, QObject* parent) : Link(parent), real_(std::move(real)) {}

host::CallHandle RecordingLink::call(const QString& op, QVariantList args, host::OnError onError)
{
    auto handle = std::make_shared<host::CallState>();
    handle->operation = op;
    if (firstFailure_) {
        handle->status = host::CallState::Skipped;
        return handle;
    }
    try {
        handle->value = answer(op, args);
        handle->status = host::CallState::Done;
    } catch (const host::HostError& e) {
        handle->status = host::CallState::Failed;
        handle->errorName = e.name();
        handle->errorMessage = e.message();
        if (onError == host::OnError::Stop)
            firstFailure_ = handle;
    }
    return handle;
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

RecordingLink::Made* RecordingLink::madeByRef(const QString& ref)
{
    int id = 0;
    if (ref == QLatin1String("primary"))
        id = primary_;
    else if (ref.startsWith(QLatin1String("id:")))
        id = ref.mid(3).toInt();
    else if (ref.startsWith(QLatin1String("name:\u0001made.")))
        id = ref.mid(11).toInt();
    const auto it = madeIndex_.constFind(id);
    return it == madeIndex_.constEnd() ? nullptr : &made_[size_t(*it)];
}

int RecordingLink::realId(int page, const QString& ref)
{
    const QString key = QString::number(page) + QLatin1Char('|') + ref;
    const auto it = realIds_.constFind(key);
    if (it != realIds_.constEnd())
        return *it;
    const int id = real(QStringLiteral("ID"), {page, ref}).toInt();
    realIds_.insert(key, id);
    return id;
}

double RecordingLink::realCell(int id, const QString& cell)
{
    const QString key = QString::number(id) + QLatin1Char('|') + cell;
    const auto it = realCells_.constFind(key);
    if (it != realCells_.constEnd())
        return *it;
    const double v = real(QStringLiteral("ResultIU"), {activePage(), QStringLiteral("id:%1").arg(id), cell}).toDouble();
    realCells_.insert(key, v);
    return v;
}

namespace {

int placeCell(const QString& cell)
{
    for (size_t i = 0; i < RecordingLink::kPlaceCells.size(); ++i)
        if (cell == QLatin1String(RecordingLink::kPlaceCells[i]))
            return int(i);
    return -1;
}

} // namespace

double RecordingLink::cellOf(const Made& shape, const QString& cell)
{
    const int i = placeCell(cell);
    if (i >= 0 && (shape.written & (1u << i)))
        return shape.cells[size_t(i)];
    return shape.sourceId != 0 ? realCell(shape.sourceId, cell) : 0.0;
}

QVariant RecordingLink::answer(const QString& op, const QVariantList& args)
{
    auto arg = [&](int i) { return args.value(i); };
    auto madeShape = [&]() -> Made& {
        Made* m = madeByRef(arg(1).toString());
        if (!m)
            throw host::HostError(QStringLiteral("Internal"), QStringLiteral("%1 of a real shape while previewing").arg(op));
        return *m;
    };
    auto record = [&](double value) {
        Made& m = madeShape();
        const int i = placeCell(arg(2).toString());
        if (i >= 0) {
            m.cells[size_t(i)] = value;
            m.written |= quint8(1u << i);
        }
        return QVariant();
    };

    if (op == QLatin1String("DocumentId")) {
        if (document_.isEmpty())
            document_ = real(op, {}).toString();
        return document_;
    }
    if (op == QLatin1String("ActivePage"))
        return activePage();
    // Nothing the drawing shows changes: steps, selection and looks are not recorded.
    static const QStringList ignored = {QStringLiteral("CheckActivePage"), QStringLiteral("BeginUndoScope"),
                                        QStringLiteral("EndUndoScope"), QStringLiteral("DeselectAll"),
                                        QStringLiteral("Select"), QStringLiteral("SetFillStyle"),
                                        QStringLiteral("SetLineStyle"), QStringLiteral("CheckDocument")};
    if (ignored.contains(op))
        return {};

    const QString ref = arg(1).toString();
    if (op == QLatin1String("Duplicate")) {
        Made copy;
        if (const Made* from = madeByRef(ref)) {
            copy = *from;
        } else {
            copy.sourceId = realId(arg(0).toInt(), ref);
            const auto known = realOneD_.constFind(copy.sourceId);
            copy.oneD = known != realOneD_.constEnd()
                ? *known
                : real(QStringLiteral("OneD"), {arg(0), QStringLiteral("id:%1").arg(copy.sourceId)}).toInt() == -1;
            realOneD_.insert(copy.sourceId, copy.oneD);
        }
        copy.id = nextId_--;
        copy.deleted = false;
        madeIndex_.insert(copy.id, qsizetype(made_.size()));
        made_.push_back(std::move(copy));
        primary_ = made_.back().id;
        return primary_;
    }
    if (op == QLatin1String("DrawRectangle")) {
        Made shape;
        shape.id = nextId_--;
        shape.cells[0] = (arg(1).toDouble() + arg(3).toDouble()) / 2; // PinX, PinY
        shape.cells[1] = (arg(2).toDouble() + arg(4).toDouble()) / 2;
        shape.written = 0b11;
        madeIndex_.insert(shape.id, qsizetype(made_.size()));
        made_.push_back(std::move(shape));
        primary_ = made_.back().id;
        return primary_;
    }
    if (Made* m = madeByRef(ref)) {
        if (op == QLatin1String("ID"))
            return m->id;
        if (op == QLatin1String("Name"))
            return kMadeName.arg(m->id);
        if (op == QLatin1String("OneD"))
            return m->oneD ? -1 : 0;
        if (op == QLatin1String("ResultIU"))
            return cellOf(*m, arg(2).toString());
        if (op == QLatin1String("SetText")) {
            m->text = arg(2).toString();
            return {};
        }
        if (op == QLatin1String("Delete")) {
            m->deleted = true;
            return {};
        }
        if (op == QLatin1String("SetResultIU"))
            return record(arg(3).toDouble());
        if (op == QLatin1String("SetFormula") || op == QLatin1String("SetFormulaForce")) {
            // A formula (GUARD(Char.Size) and the like) changes no place.
            const QString text = arg(3).toString();
            const QChar decimal = text.contains(QLatin1Char(',')) ? QLatin1Char(',') : QLatin1Char('.');
            if (const std::optional<double> v = numberValue(text, decimal))
                return record(*v);
            return {};
        }
        if (op == QLatin1String("SetFormulaForceSum")) {
            // As the host works it out: the sum's text of 15 significant digits, read back.
            double sum = cellOf(*m, arg(2).toString()) + arg(3).toDouble();
            if (!std::isfinite(sum))
                throw host::HostError(QStringLiteral("BadValue"), QStringLiteral("the sum is not a finite number"), op);
            if (sum == 0)
                sum = 0;
            return record(QString::number(sum, 'G', 15).toDouble());
        }
    } else {
        // Reads of the picked shapes, once each.
        if (op == QLatin1String("ID"))
            return realId(arg(0).toInt(), ref);
        if (op == QLatin1String("OneD")) {
            const int id = realId(arg(0).toInt(), ref);
            const auto known = realOneD_.constFind(id);
            if (known != realOneD_.constEnd())
                return *known ? -1 : 0;
            const bool oneD = real(op, {arg(0), QStringLiteral("id:%1").arg(id)}).toInt() == -1;
            realOneD_.insert(id, oneD);
            return oneD ? -1 : 0;
        }
        if (op == QLatin1String("ResultIU"))
            return realCell(realId(arg(0).toInt(), ref), arg(2).toString());
        if (op == QLatin1String("Name"))
            return real(op, args);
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
    QString journal;
    int journalPage = 0;
    QString journalDocument;
    local.journal = &journal;
    local.journalPage = &journalPage;
    local.journalDocument = &journalDocument;
    local.decimal = env.decimal;
    local.progress = env.progress;
    local.progressIntervalMs = env.progressIntervalMs;
    local.handleEvents = env.handleEvents;
    local.confirmLarge = env.confirmLarge;

    PreviewResult result;
    result.build = build(local);
    if (result.build.outcome != Outcome::Built)
        return result;
    PreviewData& d = result.data;
    try {
        d.page = recorder->activePage();
        for (const RecordingLink::Made& m : recorder->made()) {
            if (m.deleted)
                continue;
            auto cell = [&](const char* name) { return recorder->cellOf(m, QLatin1String(name)); };
            if (m.sourceId == 0) {
                d.letters.append(m.text);
                d.letterPlaces.insert(d.letterPlaces.end(), {cell("PinX"), cell("PinY"), cell("Angle"), kNewShapeCharSize});
                continue;
            }
            d.source = m.sourceId;
            if (m.oneD)
                d.lines.insert(d.lines.end(), {cell("BeginX"), cell("BeginY"), cell("EndX"), cell("EndY")});
            else
                d.copies.insert(d.copies.end(), {cell("PinX"), cell("PinY"), cell("Angle")});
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

void sendPreview(host::Link& link, const PreviewData& d)
{
    link.call(QStringLiteral("SetPreview"),
              {d.page, d.source, pack(d.copies), pack(d.lines), d.letters, pack(d.letterPlaces)}, host::OnError::Continue);
}

void clearPreview(host::Link& link)
{
    link.call(QStringLiteral("ClearPreview"), {}, host::OnError::Continue);
}

} // namespace builders
