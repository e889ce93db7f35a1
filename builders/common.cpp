#include "common.h"
#include "host/numbertext.h"

#include <cmath>
#include <ctime>
#include <optional>
#include <limits>

namespace builders {

void throwInvalidResult()
{
    throw ArithmeticError("invalid or infinite intermediate result");
}

QString numberText(double value, QChar decimalSeparator)
{
    return host::formulaNumber(checked(value), decimalSeparator);
}

void appendToJournal(QString& journal, int id)
{
    journal += QString::number(id);
    journal += QLatin1Char(',');
}

std::vector<int> parseJournal(const QString& journal)
{
    std::vector<int> ids;
    qint64 number = 0;
    bool overflow = false;
    for (const QChar c : journal) {
        if (c == QLatin1Char(',')) {
            if (!overflow)
                ids.push_back(static_cast<int>(number));
            number = 0;
            overflow = false;
        } else if (c.isDigit()) {
            number = number * 10 + c.digitValue();
            if (number > std::numeric_limits<int>::max()) {
                overflow = true;
                number = 0;
            }
        }
        // Nothing else is ever written to the journal.
    }
    return ids;
}

QString failureReason(const host::HostError& error)
{
    const QString& name = error.name();
    if (name == QLatin1String("NoSuchShape"))
        return QStringLiteral("выбранная фигура не найдена на активной странице");
    if (name == QLatin1String("PageChanged"))
        return QStringLiteral("в окне рисунка открыта другая страница");
    if (name == host::kDocumentChanged)
        return QStringLiteral("в программе рисования открыт другой рисунок");
    if (name == QLatin1String("EmptySelection"))
        return QStringLiteral("в окне рисунка нет выделенной копии");
    if (hostIsGone(name))
        return QStringLiteral("нет связи с программой рисования");
    if (hostNotAnswering(name))
        return QStringLiteral("программа рисования %1 не отвечает").arg(hostProgramName());
    if (name == QLatin1String("CellGuarded"))
        return QStringLiteral("ячейка фигуры защищена от изменения");
    if (name == QLatin1String("Busy"))
        return QStringLiteral("рисунок занят: другая программа ещё не закончила свой шаг отмены");
    if (name == QLatin1String("TooManyShapes"))
        return QStringLiteral("в рисунке уже столько фигур, сколько разрешено в настройках программы рисования");
    if (name == QLatin1String("IdsExhausted"))
        return QStringLiteral("на странице исчерпаны номера фигур");
    if (name == QLatin1String("BadFormula") || name == QLatin1String("BadValue"))
        return QStringLiteral("программа рисования не приняла значение");
    // Refused by the bus, or by a host that does not know the call: the host runs and
    // the drawing is as it was.
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
        return QStringLiteral("программа рисования не знает этой операции (возможно, это её более старая версия).\n")
            + error.message();
    if (name == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        return QStringLiteral("программа рисования не приняла аргументы операции.\n") + error.message();
    if (name == QLatin1String("org.freedesktop.DBus.Error.LimitsExceeded"))
        return QStringLiteral("шина D-Bus не передала операцию: превышен её предел.\n") + error.message();
    // No Russian words for it: the host's own explanation helps more than none.
    return QStringLiteral("программа рисования отказала в операции.\n") + error.message();
}

QString describeFailure(const host::HostError& error)
{
    QString text = QStringLiteral("Построение остановлено: %1").arg(failureReason(error));
    if (!text.contains(QLatin1Char('\n')))
        text += QLatin1Char('.');
    return text;
}

QString keptCopiesNote()
{
    return QStringLiteral("\nСозданные копии остались; «Отмена» удалит их.");
}

QString notAnsweringText()
{
    return QStringLiteral("Программа рисования %1 не отвечает. Повторите, когда она снова будет работать.")
        .arg(hostProgramName());
}

namespace {
QString& hostProgram()
{
    static QString name = QStringLiteral("«Чертёж»");
    return name;
}
} // namespace

QString hostProgramName() { return hostProgram(); }

void setHostProgramName(const QString& quotedName) { hostProgram() = quotedName; }

BuildResult failed(const host::HostError& error)
{
    BuildResult r;
    r.outcome = Outcome::Failed;
    r.failure = describeFailure(error);
    r.errorName = error.name();
    return r;
}

BuildResult failed(const ArithmeticError& error)
{
    BuildResult r;
    r.outcome = Outcome::Failed;
    r.failure = describeFailure(error);
    return r;
}

bool hostIsGone(const QString& errorName)
{
    return errorName == host::kNoHost || errorName == host::kDisconnected;
}

bool hostNotAnswering(const QString& errorName)
{
    return errorName == host::kNotAnswering;
}

bool drawingIsGone(const QString& errorName)
{
    return hostIsGone(errorName) || errorName == host::kDocumentChanged;
}

QString describeFailure(const ArithmeticError&)
{
    return QStringLiteral("Построение остановлено: переполнение или недопустимое число при расчёте "
                          "координат.");
}

namespace {
qint64 coarseMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

Copier::Copier(BuildEnv& env, qint64 total) : env_(env), total_(total), startMs_(coarseMs()) {}

qint64 Copier::elapsedMs() const
{
    return coarseMs() - startMs_;
}

namespace {

// Thrown at the first copy after a run's part: the run ends there, built.
class PartDone {};

// The copy a run in parts passes over: nothing of it may reach the host.
class PassedOver final : public host::Link {
public:
    host::CallHandle call(const QString& op, QVariantList, host::OnError) override
    {
        throw host::HostError(QStringLiteral("Internal"), QStringLiteral("%1 of a copy outside this part").arg(op), op);
    }
    void flush() override {}
};

} // namespace

host::Shape Copier::duplicate(const QString& name)
{
    if (index_ >= env_.partEnd)
        throw PartDone(); // nothing after the part is made
    passing_ = index_ < env_.partFirst;
    ++index_;
    if (passing_) {
        if (!passedOver_)
            passedOver_ = std::make_unique<PassedOver>();
        return host::Shape(passedOver_.get(), 0, QStringLiteral("passed over"));
    }
    if (page_ != 0)
        env_.app.CheckActivePage(page_);
    // The source's reference is made once, not once a copy.
    if (!source_ || name != sourceName_) {
        sourceName_ = name;
        source_.emplace(env_.app.ActivePage().Shapes().Item(name));
    }
    unfinished_ = source_->Duplicate();
    return env_.app.ActiveWindow().Selection().PrimaryItem();
}

void Copier::bind(const QString& document, int page)
{
    document_ = document;
    page_ = page;
}

void Copier::addToJournal(int id)
{
    if (!env_.journal)
        return;
    if (env_.journalDocument)
        *env_.journalDocument = document_;
    if (env_.journalPage)
        *env_.journalPage = page_;
    appendToJournal(*env_.journal, id);
}


void Copier::recordUnfinished()
{
    if (unfinished_.ready()) {
        addToJournal(unfinished_.get());
        ++made_;
    }
    unfinished_ = {};
}

void Copier::record(const host::Shape& shape)
{
    if (env_.journal)
        pending_.push_back(shape.IDLater());
}

void Copier::force(const host::Shape& copy, const QString& cell, double value)
{
    checked(value);
    if (!passing_)
        copy.Cells(cell).setFormulaForceNumber(value, env_.decimal);
}

void Copier::forceSum(const host::Shape& copy, const QString& cell, double addend)
{
    checked(addend);
    if (!passing_)
        copy.Cells(cell).setFormulaForceSum(addend, env_.decimal);
}

void Copier::finishCopy(const host::Shape& copy)
{
    if (passing_) {
        // Worked out only: a look at the clock now and then is enough.
        if ((index_ & 63) != 0)
            return;
    } else {
        if (env_.journal)
            pending_.push_back(copy.IDLater());
        env_.app.ActiveWindow().DeselectAll();
        unfinished_ = {};
        if (++sinceCommit_ >= kCopiesPerBatch)
            send();
    }
    if (!passing_ && env_.animate()) {
        commit(); // the user sees the copy before the pause
        env_.pause();
    }
    qint64 now = elapsedMs();
    if (env_.handleEvents && now - eventsAt_ >= kEventsIntervalMs) {
        env_.handleEvents();
        eventsAt_ = now = elapsedMs();
    }
    if (now - progressAt_ >= env_.progressIntervalMs) {
        commit();
        if (!env_.progress(made_, total_))
            throw BuildCancelled();
        progressAt_ = elapsedMs();
    }
}

// IDs go to the journal in the order the copies were made: only the answered front
// of the list moves, unless `all` have been answered (after a flush).
void Copier::recordAnswered(bool all)
{
    while (!pending_.empty()) {
        const host::Pending<int>& id = pending_.front();
        if (id.ready()) {
            addToJournal(id.get());
            ++made_;
        } else if (!all && !id.failed()) {
            break; // not answered yet
        }
        pending_.pop_front();
    }
}

void Copier::commit()
{
    sinceCommit_ = 0;
    try {
        env_.app.flush();
    } catch (...) {
        recordAnswered(true);
        throw;
    }
    recordAnswered(true);
}

void Copier::send()
{
    sinceCommit_ = 0;
    try {
        env_.app.link().send();
    } catch (...) {
        recordAnswered(false);
        throw;
    }
    recordAnswered(false);
}

BuildResult runConstruction(BuildEnv& env, const QString& undoText, const std::function<void(Copier&)>& body,
                            qint64 total)
{
    BuildResult result;
    if (total > kLargeBuild && !env.confirmLarge(total)) {
        result.outcome = Outcome::Declined;
        return result;
    }
    if (env.copiesPlanned)
        env.copiesPlanned(total);
    Copier copier(env, total);
    host::CallHandle begin;
    std::optional<host::DocumentGuard> guard;
    try {
        const QString document = env.app.DocumentId();
        guard.emplace(env.app.link(), document);
        copier.bind(document, env.app.ActivePage().ID());
        begin = env.app.BeginUndoScope(undoText);
        body(copier);
        copier.commit();
    } catch (const host::HostError& e) {
        result.outcome = Outcome::Failed;
        result.failure = describeFailure(e);
        result.errorName = e.name();
    } catch (const ArithmeticError& e) {
        result.outcome = Outcome::Failed;
        result.failure = describeFailure(e);
    } catch (const PartDone&) {
        // The run's part is made: the copies after it are another run's.
    } catch (const BuildCancelled&) {
        result.outcome = Outcome::Cancelled;
    }
    // Whatever the host made stays recorded, a half-made copy too; then the undo
    // step is closed, if it was opened: a host that did not answer may yet open it
    // (calls arrive in order), one that refused it has none to close.
    try {
        copier.commit();
    } catch (const host::HostError&) {
    }
    copier.recordUnfinished();
    const bool scopeMayBeOpen = begin && (begin->status == host::CallState::Done
                                          || (begin->status == host::CallState::Failed
                                              && hostNotAnswering(begin->errorName)));
    if (scopeMayBeOpen) {
        try {
            env.app.EndUndoScope();
            env.app.flush();
        } catch (const host::HostError&) {
        }
    }
    guard.reset();
    result.copies = copier.made();
    if (result.outcome == Outcome::Failed) {
        if (drawingIsGone(result.errorName)) {
            // The copies went with the drawing: nothing is left for «Отмена».
            if (env.journal)
                env.journal->clear();
            result.copies = 0;
        } else if (hostNotAnswering(result.errorName)) {
            result.failure += QStringLiteral("\nКогда она снова ответит, проверьте рисунок: часть копий могла остаться.");
        } else if (result.copies > 0) {
            result.failure += keptCopiesNote();
        }
    }
    return result;
}

void deleteShapes(const host::Application& app, const QString& documentId, int pageId, const std::vector<int>& ids,
                  const QString& undoText)
{
    const host::DocumentGuard guard(app.link(), documentId);
    const int page = pageId != 0 ? pageId : app.ActivePage().ID();
    // One call for the whole list: the host deletes them as one undo step.
    app.link().queue(QStringLiteral("DeleteShapes"), {page, QVariant::fromValue(QList<int>(ids.begin(), ids.end())), undoText});
    try {
        app.flush();
    } catch (const host::HostError& e) {
        // The page went, and the shapes with it: nothing is left to delete.
        if (e.name() != QLatin1String("NoSuchPage"))
            throw;
    }
}

} // namespace builders
