#include "controller.h"

#include <utility>

#include "attach.h"
#include "builders/common.h"
#include "dialog/messagebox.h"

#include <QWindow>

namespace modAddon {

Controller::Controller() : dialog_(std::make_unique<Tavrin>())
{
    wireEvents();
    wirePreview();
}

Controller::~Controller() = default;

void Controller::wireEvents()
{
    using Picker = Tavrin::Picker;
    using Page = Tavrin::Page;
    Tavrin* d = dialog_.get();
    connect(d, &Tavrin::activated, this, [this] { UserForm_Activate(); });
    // While a build runs, the dialog answers but only the build talks to the host: a
    // pick or highlight could come in the middle of one of its copies, or while its
    // calls wait for the host's answer. They do nothing then, like the start buttons.
    // «Отмена» waits for the build's next safe point and deletes what is made by then.
    connect(d, &Tavrin::pickPressed, this, [this](Picker picker) {
        if (Building)
            return;
        switch (picker) {
        case Picker::PerObj:
            return Selektor1_Click();
        case Picker::Centr:
            return Selektor2_Click();
        case Picker::RectObj:
            return Selektor3_Click();
        case Picker::CentrText:
            return SelectCentr_Click();
        }
    });
    connect(d, &Tavrin::labelMouseMoved, this, [this](Picker picker, int b, int s, double x, double y) {
        if (Building)
            return;
        switch (picker) {
        case Picker::PerObj:
            return PerObjText_MouseMove(b, s, x, y);
        case Picker::Centr:
            return CentrArrText_MouseMove(b, s, x, y);
        case Picker::RectObj:
            return Label5_MouseMove(b, s, x, y);
        case Picker::CentrText:
            return Label_Blink_MouseMove(b, s, x, y);
        }
    });
    connect(d, &Tavrin::labelClicked, this, [this](Picker picker) {
        switch (picker) {
        case Picker::PerObj:
            return PerObjText_Click();
        case Picker::Centr:
            return CentrArrText_Click();
        case Picker::RectObj:
            return Label5_Click();
        case Picker::CentrText:
            return Label_Blink_Click();
        }
    });
    connect(d, &Tavrin::startPressed, this, [this](Page page) {
        switch (page) {
        case Page::Cyrkle:
            return StartPoKrugu_Click();
        case Page::Rectangl:
            return Sozdat_Click();
        case Page::TextPoKrugu:
            return StartPoKruguT_Click();
        }
    });
    connect(d, &Tavrin::undoPressed, this, [this](Page page) {
        if (Building)
            pendingUndo_ = page; // done at the build's next safe point
        else
            undo(page);
    });
}

void Controller::undo(Tavrin::Page page)
{
    switch (page) {
    case Tavrin::Page::Cyrkle:
        return UndoC_Click();
    case Tavrin::Page::Rectangl:
        return Undo_Click();
    case Tavrin::Page::TextPoKrugu:
        return UndoCT_Click();
    }
}

void Controller::runPendingUndo()
{
    if (const std::optional<Tavrin::Page> page = std::exchange(pendingUndo_, std::nullopt))
        undo(*page);
}

void Controller::showMessage(const QString& text)
{
    msg::show(dialog_.get(), text, dialog_->windowTitle());
}

bool Controller::ensureHost()
{
    if (AppHost)
        return true;
    try {
        AppHost = attachHost();
        return true;
    } catch (const host::HostError&) {
        showMessage(noHostDescription());
        return false;
    }
}

void Controller::reportHostError(const host::HostError& error, Action action)
{
    if (builders::hostIsGone(error.name()) || builders::hostNotAnswering(error.name())) {
        AppHost.reset(); // attach again next time
        QString text = noHostDescription();
        if (builders::hostNotAnswering(error.name())) {
            // The deletions were sent: the host runs them once it works again.
            text = action == Action::Undo
                ? QStringLiteral("Программа рисования %1 не отвечает. Массив будет удалён, когда она снова заработает.")
                      .arg(builders::hostProgramName())
                : builders::notAnsweringText();
        }
        showMessage(text);
        return;
    }
    QString lead;
    switch (action) {
    case Action::Pick:
        lead = QStringLiteral("Фигура не выбрана: %1");
        break;
    case Action::Highlight:
        lead = QStringLiteral("Выбранная фигура не показана: %1");
        break;
    case Action::Undo:
        lead = QStringLiteral("Массив не удалён: %1");
        break;
    }
    QString text = lead.arg(builders::failureReason(error));
    if (!text.contains(QLatin1Char('\n')))
        text += QLatin1Char('.');
    showMessage(text);
}

} // namespace modAddon
