#include "builders/circulararray.h"
#include "builders/rectarray.h"
#include "builders/textarc.h"
#include "dialog/fieldrules.h"
#include "dialog/messagebox.h"
#include "dialog/tavrin.h"
#include "session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPointer>

using fieldrules::parseLocaleNumber;
using fieldrules::toCount16;

namespace {

// Shows how far a long build is, once it has run for a second, and offers to cancel.
// The dialog stays usable meanwhile (the animation box, say).
class BuildProgress {
public:
    // `title` heads the progress dialog; `count` says how far it is, with %1 done of %2.
    BuildProgress(QWidget* parent, QString title, QString count)
        : parent_(parent), title_(std::move(title)), count_(std::move(count))
    {
        clock_.start();
    }
    ~BuildProgress() { delete dialog_; }

    bool update(qint64 done, qint64 total)
    {
        if (!dialog_ && clock_.elapsed() >= 1000) {
            dialog_ = new QProgressDialog(title_, QStringLiteral("Прервать"), 0, 100, parent_);
            dialog_->setWindowTitle(parent_->windowTitle());
            dialog_->setWindowModality(Qt::NonModal);
            dialog_->setMinimumDuration(0);
            dialog_->show();
        }
        if (dialog_) {
            dialog_->setValue(total > 0 ? int(done * 100 / total) : 0);
            dialog_->setLabelText(count_.arg(done).arg(total));
            QCoreApplication::processEvents();
            if (dialog_->wasCanceled())
                return false;
        }
        return true;
    }

private:
    QWidget* parent_;
    QString title_, count_;
    QElapsedTimer clock_;
    QPointer<QProgressDialog> dialog_;
};

bool confirmLargeBuild(QWidget* parent, qint64 copies)
{
    const QString text = QStringLiteral("Будет создано %1 копий. Это займёт время и память. Продолжить?")
                             .arg(QLocale::system().toString(copies));
    return msg::ask(parent, text, parent->windowTitle());
}

builders::BuildEnv makeEnv(Tavrin& dialog, QCheckBox* animate, BuildProgress& progress)
{
    builders::BuildEnv env(*dialog.AppVisio);
    env.journal = &dialog.CreatedIds;
    env.journalPage = &dialog.CreatedPageId;
    env.journalDocument = &dialog.CreatedDocumentId;
    env.decimal = modAddon::decimalSeparator();
    if (animate)
        env.animate = [animate] { return animate->isChecked(); };
    env.pause = [&dialog] {
        const float pauseTime = 0.01f;
        dialog.Pauza(pauseTime);
    };
    env.progress = [&progress](qint64 done, qint64 total) { return progress.update(done, total); };
    env.confirmLarge = [&dialog](qint64 copies) { return confirmLargeBuild(&dialog, copies); };
    return env;
}

// No construction starts inside another (a click during an animation pause).
class BuildingGuard {
public:
    explicit BuildingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~BuildingGuard() { flag_ = false; }

private:
    bool& flag_;
};

void showOutcome(Tavrin& dialog, const builders::BuildResult& result)
{
    if (result.outcome != builders::Outcome::Failed)
        return;
    if (builders::hostIsGone(result.errorName) || builders::hostNotAnswering(result.errorName))
        dialog.AppVisio.reset(); // attach again at the next press
    msg::show(&dialog, result.failure, dialog.windowTitle());
}

// Runs one construction with what every build gets from the dialog: no nested build,
// progress for long ones, the journal, the live animation box and the pause.
template <class Build>
auto runBuild(Tavrin& dialog, QCheckBox* animate, Build&& build, bool text = false)
{
    BuildingGuard guard(dialog.Building);
    BuildProgress progress(&dialog, text ? QStringLiteral("Создание надписи...") : QStringLiteral("Создание массива..."),
                           text ? QStringLiteral("Создано букв: %1 из %2") : QStringLiteral("Создано копий: %1 из %2"));
    builders::BuildEnv env = makeEnv(dialog, animate, progress);
    return build(env);
}

QString fieldError(const QString& what)
{
    return QStringLiteral("Поле «%1» не содержит допустимого числа. Исправьте его и нажмите «Старт» ещё раз.")
        .arg(what);
}

} // namespace

void Tavrin::Sozdat_Click()
{
    if (Building)
        return;
    if (RectObjName.isEmpty()) {
        CreatedIds.clear();
        return;
    }
    const QLocale locale = QLocale::system();
    builders::RectArrayInput in;
    in.shapeName = RectObjName;
    const auto rows = toCount16(NambeRey->text(), locale);
    const auto columns = toCount16(NambeCol->text(), locale);
    const auto rowPitch = parseLocaleNumber(MegduStrok->text(), locale);
    const auto columnPitch = parseLocaleNumber(MegduCol->text(), locale);
    const auto rowShift = parseLocaleNumber(SdvigStrok->text(), locale);
    const auto columnShift = parseLocaleNumber(SdvigCol->text(), locale);
    CreatedIds.clear();
    const std::pair<bool, QString> checks[] = {
        {bool(rows), QStringLiteral("Строки")},           {bool(columns), QStringLiteral("Столбцы")},
        {bool(rowPitch), QStringLiteral("Расстояние между строками")},
        {bool(columnPitch), QStringLiteral("Расстояние между столбцами")},
        {bool(rowShift), QStringLiteral("Сдвиг строк")},   {bool(columnShift), QStringLiteral("Сдвиг столбцов")},
    };
    for (const auto& [ok, what] : checks) {
        if (!ok) {
            msg::show(this, fieldError(what), windowTitle());
            return;
        }
    }
    if (!modAddon::ensureHost(*this))
        return;
    in.rows = *rows;
    in.columns = *columns;
    in.rowPitchMm = *rowPitch;
    in.columnPitchMm = *columnPitch;
    in.rowShiftMm = *rowShift;
    in.columnShiftMm = *columnShift;

    const builders::BuildResult result =
        runBuild(*this, AnimeR, [&](builders::BuildEnv& env) { return builders::buildRectArray(env, in); });
    if (!CreatedIds.isEmpty())
        Undo->setEnabled(true);
    showOutcome(*this, result);
}

void Tavrin::StartPoKrugu_Click()
{
    if (Building)
        return;
    if (PerObjName.isEmpty() || CentrName.isEmpty())
        return;
    UndoC->setEnabled(false);
    Undo->setEnabled(false);
    UndoCT->setEnabled(false);
    CreatedIds.clear();

    const QLocale locale = QLocale::system();
    const auto count = toCount16(Shtuk->text(), locale);
    if (!count) {
        msg::show(this, fieldError(QStringLiteral("Количество")), windowTitle());
        return;
    }
    const auto arc = parseLocaleNumber(UgolDugi->text(), locale);
    if (!arc) {
        msg::show(this, fieldError(TextUgol->text()), windowTitle());
        return;
    }
    if (!modAddon::ensureHost(*this))
        return;

    builders::CircularArrayInput in;
    in.shapeName = [this] { return PerObjName; };
    in.centreName = CentrName;
    in.itemCount = *count;
    in.arcAngle = *arc;
    in.step = [this] { return Shag->isChecked(); };
    in.turn = [this] { return Povorot->isChecked(); };

    const builders::BuildResult result =
        runBuild(*this, Anime, [&](builders::BuildEnv& env) { return builders::buildCircularArray(env, in); });
    if (result.outcome == builders::Outcome::ZeroLengthLine) {
        msg::show(this, QStringLiteral("ОШИБКА:  Длина линии равна нулю.\nПреобразуйте шейп в двухмерный."));
        return;
    }
    if (!CreatedIds.isEmpty())
        UndoC->setEnabled(true);
    showOutcome(*this, result);
}

void Tavrin::StartPoKruguT_Click()
{
    if (Building)
        return;
    CreatedIds.clear();
    if (!modAddon::ensureHost(*this))
        return;
    const QLocale locale = QLocale::system();
    builders::TextArcInput in;
    in.radiusMm = parseLocaleNumber(Radius->text(), locale).value_or(0);
    in.text = TextBox->text();
    in.centreName = CentrTextName;
    in.arcAngle = parseLocaleNumber(UgolDugiT->text(), locale).value_or(0);
    in.step = ShagT->isChecked();

    const builders::TextArcResult result =
        runBuild(*this, nullptr, [&](builders::BuildEnv& env) { return builders::buildTextArc(env, in); }, true);
    if (result.centreLost && !CentrTextName.isEmpty())
        forget(CentrTextName, Label_Blink); // the label must not show a pick that is gone
    if (!CreatedIds.isEmpty())
        UndoCT->setEnabled(true);
    showOutcome(*this, result);
}
