/*
 * Runs the three «Старт» handlers. Each reads and checks its page's fields, makes sure there is a
 * host, and hands an input struct to its builder through runBuild. runBuild wraps every build with
 * a hold on the preview, the Building flag, a delayed progress dialog and a BuildEnv whose
 * callbacks run a pending «Отмена», pause, report progress and confirm large builds. The builder
 * fills the journal (CreatedIds and its page and drawing) through the env. Afterwards the handler
 * enables the page's undo button if anything was journalled, and shows a failure.
 */
#include "controller.h"

#include "builders/circulararray.h"
#include "builders/rectarray.h"
#include "builders/textarc.h"
#include "dialog/fieldrules.h"
#include "dialog/messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QProgressDialog>
#include <QPointer>
#include <optional>

using fieldrules::parseLocaleNumber;
using fieldrules::toCount16;

namespace modAddon {

QChar decimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // An empty separator falls back to '.' so callers always get one character.
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

namespace {

using Field = Tavrin::Field;
using Option = Tavrin::Option;
using Page = Tavrin::Page;

// Shows how far a long build is, once it has run for a second, and offers to cancel.
// The dialog stays usable meanwhile (the animation box, say).
class BuildProgress {
public:
    // `title` heads the progress dialog; `count` says how far it is, with %1 done of %2.
    BuildProgress(QWidget* parent, QString title, QString count, int delayMs)
        : parent_(parent), title_(std::move(title)), count_(std::move(count)), delayMs_(delayMs)
    {
        // The delay before the dialog appears is counted from construction, that is, from the
        // start of the build.
        clock_.start();
    }
    // dialog_ is a QPointer, so this deletes nothing when the dialog is gone already.
    ~BuildProgress() { delete dialog_; }

    // The build stops at its next progress point (the dialog was closed).
    void cancel() { cancelled_ = true; }

    // Called at each progress point; false stops the build. Example: with the default 1000 ms
    // delay, a call at 1.2 s with 30 of 120 done creates the dialog and shows 25%. Calls before
    // that only check cancellation.
    bool update(qint64 done, qint64 total)
    {
        if (cancelled_)
            return false;
        if (!dialog_ && clock_.elapsed() >= delayMs_) {
            dialog_ = new QProgressDialog(title_, QStringLiteral("Прервать"), 0, 100, parent_);
            dialog_->setWindowTitle(parent_->windowTitle());
            dialog_->setWindowModality(Qt::NonModal);
            dialog_->setMinimumDuration(0);
            dialog_->show();
        }
        if (dialog_) {
            // A zero or negative total shows 0% rather than dividing by zero.
            dialog_->setValue(total > 0 ? int(done * 100 / total) : 0);
            dialog_->setLabelText(count_.arg(done).arg(total));
            // Lets the user press «Прервать» or work with the dialog between copies; wasCanceled
            // is read only after that.
            QCoreApplication::processEvents();
            if (dialog_->wasCanceled())
                return false;
        }
        return true;
    }

private:
    QWidget* parent_;
    QString title_, count_;
    int delayMs_;
    QElapsedTimer clock_;
    QPointer<QProgressDialog> dialog_;
    bool cancelled_ = false;
};

// The count is formatted with the system locale, as elsewhere in the dialog; false means the user
// declined.
bool confirmLargeBuild(QWidget* parent, qint64 copies)
{
    const QString text = QStringLiteral("Будет создано %1 копий. Это займёт время и память. Продолжить?")
                             .arg(QLocale::system().toString(copies));
    return msg::ask(parent, text, parent->windowTitle());
}

// The callbacks hold references to c and progress, so the env must not outlive them; runBuild
// keeps all three for the whole build.
builders::BuildEnv makeEnv(Controller& c, std::optional<Option> animate, BuildProgress& progress)
{
    builders::BuildEnv env(*c.AppHost);
    env.journal = &c.CreatedIds;
    env.journalPage = &c.CreatedPageId;
    env.journalDocument = &c.CreatedDocumentId;
    env.decimal = decimalSeparator();
    // The option is copied, but the box is read at every call, so ticking or clearing it mid-build
    // takes effect at once.
    if (animate)
        env.animate = [&c, option = *animate] { return c.dialog().isChecked(option); };
    // Pauses and progress points come after the build's calls are answered: an
    // «Отмена» pressed meanwhile runs there, deleting the copies made so far.
    env.pause = [&c] {
        const float pauseTime = 0.01f;
        // Before and after the pause: Pauza handles events, so an «Отмена» pressed during it runs
        // as soon as it ends.
        c.runPendingUndo();
        c.Pauza(pauseTime);
        c.runPendingUndo();
    };
    env.progress = [&c, &progress](qint64 done, qint64 total) {
        c.runPendingUndo();
        return progress.update(done, total);
    };
    env.confirmLarge = [&c](qint64 copies) { return confirmLargeBuild(&c.dialog(), copies); };
    env.handleEvents = [] { QCoreApplication::processEvents(); };
    return env;
}

// No construction starts inside another (a click during an animation pause).
class BuildingGuard {
public:
    // Sets the flag and clears it on destruction, also when the build throws. The handlers return
    // early while it is set, so it never nests.
    explicit BuildingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~BuildingGuard() { flag_ = false; }

private:
    bool& flag_;
};

void showOutcome(Controller& c, const builders::BuildResult& result)
{
    // Only failures are shown here; other outcomes say nothing or are handled by the caller.
    if (result.outcome != builders::Outcome::Failed)
        return;
    if (builders::hostIsGone(result.errorName) || builders::hostNotAnswering(result.errorName))
        c.AppHost.reset(); // attach again at the next press
    msg::show(&c.dialog(), result.failure, c.dialog().windowTitle());
}

// Runs one construction with what every build gets from the dialog: no nested build,
// progress for long ones, the journal, the live animation box and the pause. The
// dialog answers all along, also while the host is slow to answer; closing it stops
// the build (the program ends).
template <class Build>
auto runBuild(Controller& c, std::optional<Option> animate, Build&& build, bool text = false)
{
    // The build clears the preview; it comes back with the next change.
    const Controller::PreviewHold hold(c, false);
    // The Building flag is set after the preview hold and cleared before it is released, because
    // destruction runs in reverse order.
    BuildingGuard guard(c.Building);
    BuildProgress progress(&c.dialog(), text ? QStringLiteral("Создание надписи...") : QStringLiteral("Создание массива..."),
                           text ? QStringLiteral("Создано букв: %1 из %2") : QStringLiteral("Создано копий: %1 из %2"),
                           c.progressDelayMs);
    // progress is declared before env, so the env's progress callback never refers to a destroyed
    // object.
    builders::BuildEnv env = makeEnv(c, animate, progress);
    const host::EventsWhileWaiting answering(env.app.link());
    const struct Closing {
        QMetaObject::Connection connection;
        ~Closing() { QObject::disconnect(connection); }
    } closing{QObject::connect(&c.dialog(), &QDialog::finished, &c, [&progress] { progress.cancel(); })};
    auto result = build(env);
    // An «Отмена» pressed during the last stretch of the build runs now.
    c.runPendingUndo();
    return result;
}

QString fieldError(const QString& what)
{
    return QStringLiteral("Поле «%1» не содержит допустимого числа. Исправьте его и нажмите «Старт» ещё раз.")
        .arg(what);
}

} // namespace

void Controller::Sozdat_Click()
{
    if (Building)
        return;
    // Without a picked shape there is nothing to copy: the journal is cleared and no message is
    // shown.
    if (RectObjName.isEmpty()) {
        CreatedIds.clear();
        return;
    }
    const QLocale locale = QLocale::system();
    builders::RectArrayInput in;
    in.shapeName = RectObjName;
    const auto rows = toCount16(dialog_->text(Field::NambeRey), locale);
    const auto columns = toCount16(dialog_->text(Field::NambeCol), locale);
    const auto rowPitch = parseLocaleNumber(dialog_->text(Field::MegduStrok), locale);
    const auto columnPitch = parseLocaleNumber(dialog_->text(Field::MegduCol), locale);
    const auto rowShift = parseLocaleNumber(dialog_->text(Field::SdvigStrok), locale);
    const auto columnShift = parseLocaleNumber(dialog_->text(Field::SdvigCol), locale);
    // The previous construction's journal is cleared before the fields are checked.
    CreatedIds.clear();
    const std::pair<bool, QString> checks[] = {
        {bool(rows), QStringLiteral("Строки")},           {bool(columns), QStringLiteral("Столбцы")},
        {bool(rowPitch), QStringLiteral("Расстояние между строками")},
        {bool(columnPitch), QStringLiteral("Расстояние между столбцами")},
        {bool(rowShift), QStringLiteral("Сдвиг строк")},   {bool(columnShift), QStringLiteral("Сдвиг столбцов")},
    };
    // Fields are checked in the order listed, and only the first bad one is reported. Nothing is
    // dereferenced until all of them pass.
    for (const auto& [ok, what] : checks) {
        if (!ok) {
            showMessage(fieldError(what));
            return;
        }
    }
    // The host is contacted only once the fields are valid, so a typing error is reported even
    // with no host running.
    if (!ensureHost())
        return;
    in.rows = *rows;
    in.columns = *columns;
    in.rowPitchMm = *rowPitch;
    in.columnPitchMm = *columnPitch;
    in.rowShiftMm = *rowShift;
    in.columnShiftMm = *columnShift;

    const builders::BuildResult result =
        runBuild(*this, Option::AnimeR, [&](builders::BuildEnv& env) { return builders::buildRectArray(env, in); });
    // Any copies journalled, even by a build that was cancelled or failed part way, can be undone.
    if (!CreatedIds.isEmpty())
        dialog_->setUndoEnabled(Page::Rectangl, true);
    showOutcome(*this, result);
}

void Controller::StartPoKrugu_Click()
{
    if (Building)
        return;
    // Both the shape and the centre must be picked; otherwise the press does nothing.
    if (PerObjName.isEmpty() || CentrName.isEmpty())
        return;
    dialog_->setUndoEnabled(Page::Cyrkle, false);
    dialog_->setUndoEnabled(Page::Rectangl, false);
    dialog_->setUndoEnabled(Page::TextPoKrugu, false);
    CreatedIds.clear();

    const QLocale locale = QLocale::system();
    const auto count = toCount16(dialog_->text(Field::Shtuk), locale);
    // The count is checked before the angle, and each failure names its own field.
    if (!count) {
        showMessage(fieldError(QStringLiteral("Количество")));
        return;
    }
    const auto arc = parseLocaleNumber(dialog_->text(Field::UgolDugi), locale);
    if (!arc) {
        showMessage(fieldError(dialog_->angleCaption()));
        return;
    }
    if (!ensureHost())
        return;

    builders::CircularArrayInput in;
    // The shape name and the two boxes are passed as functions, so the builder reads their current
    // values while it runs.
    in.shapeName = [this] { return PerObjName; };
    in.centreName = CentrName;
    in.itemCount = *count;
    in.arcAngle = *arc;
    in.step = [this] { return dialog_->isChecked(Option::Shag); };
    in.turn = [this] { return dialog_->isChecked(Option::Povorot); };

    const builders::BuildResult result =
        runBuild(*this, Option::Anime, [&](builders::BuildEnv& env) { return builders::buildCircularArray(env, in); });
    // This outcome gets its own message and returns before undo is enabled or showOutcome is
    // called.
    if (result.outcome == builders::Outcome::ZeroLengthLine) {
        msg::show(dialog_.get(), QStringLiteral("ОШИБКА:  Длина линии равна нулю.\nПреобразуйте шейп в двухмерный."));
        return;
    }
    if (!CreatedIds.isEmpty())
        dialog_->setUndoEnabled(Page::Cyrkle, true);
    showOutcome(*this, result);
}

void Controller::StartPoKruguT_Click()
{
    if (Building)
        return;
    CreatedIds.clear();
    // No pick is required here, and the host is ensured before any field is read.
    if (!ensureHost())
        return;
    const QLocale locale = QLocale::system();
    builders::TextArcInput in;
    // A radius or angle that does not parse becomes 0 instead of producing a field message.
    in.radiusMm = parseLocaleNumber(dialog_->text(Field::Radius), locale).value_or(0);
    in.text = dialog_->text(Field::TextBox);
    in.centreName = CentrTextName;
    in.arcAngle = parseLocaleNumber(dialog_->text(Field::UgolDugiT), locale).value_or(0);
    in.step = dialog_->isChecked(Option::ShagT);

    const builders::TextArcResult result =
        runBuild(*this, std::nullopt, [&](builders::BuildEnv& env) { return builders::buildTextArc(env, in); }, true);
    // The builder reports that the centre shape is gone, so the pick is dropped along with its
    // label.
    if (result.centreLost && !CentrTextName.isEmpty())
        forget(CentrTextName, Tavrin::Picker::CentrText); // the label must not show a pick that is gone
    if (!CreatedIds.isEmpty())
        dialog_->setUndoEnabled(Page::TextPoKrugu, true);
    showOutcome(*this, result);
}

} // namespace modAddon
