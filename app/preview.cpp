#include "controller.h"

#include "builders/preview.h"
#include "dialog/fieldrules.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>

using fieldrules::parseLocaleNumber;
using fieldrules::toCount16;

namespace modAddon {

namespace {

using Field = Tavrin::Field;
using Option = Tavrin::Option;

// The host shows no more items than this in one preview.
constexpr qint64 kMaxPreviewItems = 2000000;
// How often a long computation lets the dialog handle its events (and a newer change stop it).
constexpr int kPreviewSliceMs = 20;
// A preview follows changes made in the host at most this often.
constexpr int kFollowHostMs = 100;

} // namespace

Controller::PreviewHold::PreviewHold(Controller& c, bool resumeAfter) : c_(c), resume_(resumeAfter)
{
    c_.hidePreview();
    ++c_.previewHolds_;
}

Controller::PreviewHold::~PreviewHold()
{
    --c_.previewHolds_;
    if (resume_)
        c_.schedulePreview();
}

void Controller::wirePreview()
{
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(0);
    connect(previewTimer_, &QTimer::timeout, this, &Controller::updatePreview);
    previewFollowTimer_ = new QTimer(this);
    previewFollowTimer_->setSingleShot(true);
    previewFollowTimer_->setInterval(kFollowHostMs);
    connect(previewFollowTimer_, &QTimer::timeout, this, &Controller::schedulePreview);

    Tavrin* d = dialog_.get();
    connect(d, &Tavrin::inputChanged, this, &Controller::schedulePreview);
    // After the controller's own handlers: a forgotten pick, the first showing.
    connect(d, &Tavrin::labelClicked, this, &Controller::schedulePreview);
    connect(d, &Tavrin::activated, this, &Controller::schedulePreview);
    connect(d, &QDialog::finished, this, &Controller::hidePreview);
}

void Controller::schedulePreview()
{
    ++previewGeneration_;
    previewTimer_->start();
}

void Controller::hostShapesChanged(int page, const QList<int>& ids)
{
    if (previewHolds_ > 0 || Building || !dialog_->isVisible() || previewFollowTimer_->isActive())
        return;
    // A preview not shown stopped early (a shape gone, a text that does not convert):
    // trying again costs little. One shown is worked out again only for its own shapes.
    bool affected = !previewShown_;
    if (!affected && page == previewPage_)
        affected = ids.isEmpty() || std::any_of(ids.begin(), ids.end(), [this](int id) {
            return std::find(previewShapes_.begin(), previewShapes_.end(), id) != previewShapes_.end();
        });
    if (affected)
        previewFollowTimer_->start();
}

void Controller::hidePreview()
{
    ++previewGeneration_; // a computation running now stops
    previewTimer_->stop();
    if (!previewShown_)
        return;
    previewShown_ = false;
    if (!AppHost)
        return;
    try {
        builders::clearPreview(AppHost->link());
        AppHost->link().send();
    } catch (const host::HostError&) {
        // A host that is gone took the preview with it.
    }
}

void Controller::updatePreview()
{
    if (previewComputing_)
        return; // the running one stops at its next slice and asks again
    if (previewHolds_ > 0 || Building || !AppHost || !dialog_->isVisible())
        return hidePreview();

    const QLocale locale = QLocale::system();
    const quint64 generation = previewGeneration_;
    builders::BuildEnv env(*AppHost);
    env.decimal = decimalSeparator();
    env.progressIntervalMs = kPreviewSliceMs;
    env.progress = [this, generation](qint64, qint64) {
        QCoreApplication::processEvents();
        return generation == previewGeneration_;
    };
    env.confirmLarge = [](qint64 copies) { return copies <= kMaxPreviewItems; };

    // The same conversions as «Старт», of the texts as they are now: a field's own
    // corrections wait until it is left.
    std::optional<builders::PreviewResult> result;
    const Tavrin::Page page = dialog_->currentPage();
    previewComputing_ = true;
    try {
        if (page == Tavrin::Page::Cyrkle) {
            const auto count = toCount16(dialog_->text(Field::Shtuk), locale);
            const auto arc = parseLocaleNumber(dialog_->text(Field::UgolDugi), locale);
            if (count && arc && !PerObjName.isEmpty() && !CentrName.isEmpty()) {
                builders::CircularArrayInput in;
                in.shapeName = [name = PerObjName] { return name; };
                in.centreName = CentrName;
                in.itemCount = *count;
                in.arcAngle = *arc;
                in.step = [step = dialog_->isChecked(Option::Shag)] { return step; };
                in.turn = [turn = dialog_->isChecked(Option::Povorot)] { return turn; };
                result = builders::previewCircularArray(env, in);
            }
        } else if (page == Tavrin::Page::Rectangl) {
            const auto rows = toCount16(dialog_->text(Field::NambeRey), locale);
            const auto columns = toCount16(dialog_->text(Field::NambeCol), locale);
            const auto rowPitch = parseLocaleNumber(dialog_->text(Field::MegduStrok), locale);
            const auto columnPitch = parseLocaleNumber(dialog_->text(Field::MegduCol), locale);
            const auto rowShift = parseLocaleNumber(dialog_->text(Field::SdvigStrok), locale);
            const auto columnShift = parseLocaleNumber(dialog_->text(Field::SdvigCol), locale);
            if (rows && columns && rowPitch && columnPitch && rowShift && columnShift && !RectObjName.isEmpty()) {
                builders::RectArrayInput in;
                in.shapeName = RectObjName;
                in.rows = *rows;
                in.columns = *columns;
                in.rowPitchMm = *rowPitch;
                in.columnPitchMm = *columnPitch;
                in.rowShiftMm = *rowShift;
                in.columnShiftMm = *columnShift;
                result = builders::previewRectArray(env, in);
            }
        } else {
            const auto radius = parseLocaleNumber(dialog_->text(Field::Radius), locale);
            const auto arc = parseLocaleNumber(dialog_->text(Field::UgolDugiT), locale);
            if (radius && arc && !CentrTextName.isEmpty()) {
                builders::TextArcInput in;
                in.radiusMm = *radius;
                in.arcAngle = *arc;
                in.text = dialog_->text(Field::TextBox);
                in.centreName = CentrTextName;
                in.step = dialog_->isChecked(Option::ShagT);
                result = builders::previewTextArc(env, in);
            }
        }
    } catch (const host::HostError&) {
        result.reset();
    }
    previewComputing_ = false;
    if (AppHost && previewLink_ != &AppHost->link()) {
        if (previewLink_)
            disconnect(previewLink_, &host::Link::shapesChanged, this, &Controller::hostShapesChanged);
        previewLink_ = &AppHost->link();
        connect(previewLink_, &host::Link::shapesChanged, this, &Controller::hostShapesChanged);
    }

    if (generation != previewGeneration_) {
        // A newer change came while this one was worked out: that one is shown.
        if (previewHolds_ == 0 && !Building)
            previewTimer_->start();
        return;
    }
    if (!result || result->build.outcome != builders::Outcome::Built || result->data.count() == 0) {
        hidePreview();
        return;
    }
    try {
        builders::sendPreview(AppHost->link(), result->data);
        AppHost->link().send();
        previewShown_ = true;
        previewShapes_ = result->shapesRead;
        previewPage_ = result->data.page;
    } catch (const host::HostError&) {
        previewShown_ = false;
    }
}

} // namespace modAddon
