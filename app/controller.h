#pragma once
#include "dialog/tavrin.h"
#include "host/objectmodel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QWindow;

namespace modAddon {

// The decimal separator of the user's locale: the one numbers enter formulas with.
QChar decimalSeparator();

// The add-on's work behind its dialog: it owns the dialog, the host reference, the
// picks, the journal of the last construction, the timed waits and the builds. The
// state fields and handlers keep the names of the form they serve; handlers are
// named after the control and the event, and run when the dialog signals that event:
//   app/activation.cpp     UserForm_Activate
//   app/picking.cpp        Selektor*_Click, indicator label MouseMove and Click
//   app/journal.cpp        DelArr, Undo*_Click, Pauza
//   app/buildhandlers.cpp  Sozdat_Click, StartPoKrugu_Click, StartPoKruguT_Click
class Controller : public QObject {
    Q_OBJECT
public:
    Controller();
    ~Controller() override;

    Tavrin& dialog() const { return *dialog_; }

    // ---- state -------------------------------------------------------------
    std::optional<host::Application> AppHost; // the dialog's own link to the host
    QString PerObjName;      // shape to copy, page Cyrkle
    QString CentrName;       // centre shape, page Cyrkle
    QString RectObjName;     // shape to copy, page Rectangl
    QString CentrTextName;   // arc centre, page Text_po_krugu
    double StartTime = 0;    // clock reading at the start of the current timed wait, s
    QString CreatedIds;      // journal: "<ID>," per shape of the last construction
    int CreatedPageId = 0;   // host page the journal's IDs belong to (0: none yet)
    QString CreatedDocumentId; // identity of the host drawing they belong to
    bool Building = false;   // a construction runs: start buttons do nothing

    // ---- handlers ----------------------------------------------------------
    void UserForm_Activate();

    void PerObjText_MouseMove(int Button, int Shift, double X, double Y);
    void CentrArrText_MouseMove(int Button, int Shift, double X, double Y);
    void Label5_MouseMove(int Button, int Shift, double X, double Y);
    void Label_Blink_MouseMove(int Button, int Shift, double X, double Y);
    void PerObjText_Click();
    void CentrArrText_Click();
    void Label5_Click();
    void Label_Blink_Click();
    void Selektor1_Click();
    void Selektor2_Click();
    void Selektor3_Click();
    void SelectCentr_Click();

    void Sozdat_Click();
    void StartPoKrugu_Click();
    void StartPoKruguT_Click();

    void UndoC_Click();
    void Undo_Click();
    void UndoCT_Click();
    void DelArr();
    void Pauza(const float& PauzTime);

    // Runs an «Отмена» pressed while a build ran. Builds call it where none of their
    // calls waits for the host (a pause, a progress point, their end).
    void runPendingUndo();

    // How long a build runs before its progress (and "Прервать") is shown.
    int progressDelayMs = 1000;

    // ---- the construction preview (app/preview.cpp) -----------------------------
    // The construction of the page in front, shown in the host as «Старт» would make
    // it. Asked for after every change the person makes; worked out once the events
    // in hand are handled, and a newer change stops an older computation.
    void schedulePreview();
    // Takes the preview away (a text that does not convert, a pick, a build, closing).
    void hidePreview();
    bool previewShown() const { return previewShown_; }
    // While one lives (a pick, a build) no preview shows or is worked out.
    class PreviewHold {
    public:
        PreviewHold(Controller& c, bool resumeAfter);
        ~PreviewHold();
        PreviewHold(const PreviewHold&) = delete;
        PreviewHold& operator=(const PreviewHold&) = delete;

    private:
        Controller& c_;
        bool resume_;
    };

private:
    // What the user was doing when a host call failed; the message names it.
    enum class Action { Pick, Highlight, Undo };

    void wireEvents();
    // Shared bodies of the four pickers / highlighters / forgetters.
    void pick(QString& name, Tavrin::Picker picker);
    void highlight(QString& name, Tavrin::Picker picker);
    void forget(QString& name, Tavrin::Picker picker);
    // Makes sure there is a host reference; tells the user when there is none.
    bool ensureHost();
    // Shows a host failure in the dialog's words. A host that is gone or does not
    // answer is let go, so that the next action attaches again.
    void reportHostError(const host::HostError& error, Action action);
    void showMessage(const QString& text);
    // Keeps the dialog above the host's window (not above every program) where the
    // window system lets one process's window stand for another's (X11).
    void keepAboveHost();

    // The host's window as seen from here, for the dialog's transient parent.
    std::unique_ptr<QWindow> hostWindow_;
    quint64 hostWindowId_ = 0;
    std::unique_ptr<Tavrin> dialog_;
    bool highlighting_ = false; // a highlight wait is running (mouse moves restart it)
    std::optional<Tavrin::Page> pendingUndo_; // «Отмена» pressed during a build
    void undo(Tavrin::Page page);

    void wirePreview();
    void updatePreview();
    // The host changed shapes: the preview is worked out again when it read one of them.
    void hostShapesChanged(int page, const QList<int>& ids);
    QTimer* previewFollowTimer_ = nullptr; // host changes are followed a few times a second at most
    QPointer<host::Link> previewLink_;     // the link whose shapesChanged is listened to
    std::vector<int> previewShapes_;       // the host shapes the preview shown was worked out from
    int previewPage_ = 0;
    QTimer* previewTimer_ = nullptr;
    quint64 previewGeneration_ = 0;  // grows with every change: older computations stop
    bool previewComputing_ = false;
    bool previewShown_ = false;
    int previewHolds_ = 0;
};

} // namespace modAddon
