#pragma once
#include "formcontrols.h"
#include "host/objectmodel.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <optional>

// The add-on's one dialog, "2-D массив": three pages, one per construction. It owns
// all state of the add-on for its whole life. Handlers are named after the control and
// the event; their bodies live beside the subsystem they belong to:
//   dialog/tavrin.cpp      layout and event wiring
//   dialog/fieldrules.cpp  *_Exit, option clicks, TextBox_DblClick
//   dialog/picking.cpp     Selektor*_Click, indicator label MouseMove and Click
//   app/activation.cpp     UserForm_Activate
//   app/journal.cpp        DelArr, Undo*_Click, Pauza
//   app/buildhandlers.cpp  Sozdat_Click, StartPoKrugu_Click, StartPoKruguT_Click
class Tavrin : public QDialog {
    Q_OBJECT
public:
    explicit Tavrin(QWidget* parent = nullptr);
    ~Tavrin() override;

    // ---- state -------------------------------------------------------------
    std::optional<host::Application> AppVisio; // the dialog's own link to the host
    QString PerObjName;      // shape to copy, page Cyrkle
    QString CentrName;       // centre shape, page Cyrkle
    QString RectObjName;     // shape to copy, page Rectangl
    QString CentrTextName;   // arc centre, page Text_po_krugu
    double StartTime = 0;    // clock reading at the start of the current timed wait, s
    QString CreatedIds;      // journal: "<ID>," per shape of the last construction
    int CreatedPageId = 0;   // host page the journal's IDs belong to (0: none yet)
    QString CreatedDocumentId; // identity of the host drawing they belong to
    bool Building = false;   // a construction runs: start buttons do nothing

    // ---- controls (objectName = member name) -------------------------------
    QTabWidget* MultiPage1 = nullptr;
    QWidget* Cyrkle = nullptr;
    QWidget* Rectangl = nullptr;
    QWidget* Text_po_krugu = nullptr;

    // page Cyrkle
    FormLabel* PerObjText = nullptr;
    FormLabel* CentrArrText = nullptr;
    QCheckBox* Povorot = nullptr;
    FormTextBox* Shtuk = nullptr;
    FormLabel* Label4 = nullptr;
    QRadioButton* PoKrugu = nullptr;
    QRadioButton* PoDuge = nullptr;
    FormTextBox* UgolDugi = nullptr;
    FormLabel* TextUgol = nullptr;
    QRadioButton* Shag = nullptr;
    QPushButton* StartPoKrugu = nullptr;
    QPushButton* UndoC = nullptr;
    QCheckBox* Anime = nullptr;
    QPushButton* Selektor1 = nullptr;
    QPushButton* Selektor2 = nullptr;

    // page Rectangl
    FormLabel* Label5 = nullptr;
    FormTextBox* NambeRey = nullptr;
    FormTextBox* NambeCol = nullptr;
    FormLabel* Label6 = nullptr;
    FormLabel* Label7 = nullptr;
    FormTextBox* MegduStrok = nullptr;
    FormTextBox* MegduCol = nullptr;
    FormTextBox* SdvigStrok = nullptr;
    FormTextBox* SdvigCol = nullptr;
    QPushButton* Sozdat = nullptr;
    QPushButton* Undo = nullptr;
    QCheckBox* AnimeR = nullptr;
    QPushButton* Selektor3 = nullptr;
    FormLabel* Label16 = nullptr;
    FormLabel* Label17 = nullptr;
    FormLabel* Label18 = nullptr;

    // page Text_po_krugu
    QPushButton* UndoCT = nullptr;
    FormLabel* Label12 = nullptr;
    FormLabel* Label_Blink = nullptr;
    FormTextBox* Radius = nullptr;
    FormLabel* Label15 = nullptr;
    QRadioButton* PoDugeT = nullptr;
    FormTextBox* UgolDugiT = nullptr;
    FormLabel* TextUgolT = nullptr;
    QRadioButton* ShagT = nullptr;
    QPushButton* StartPoKruguT = nullptr;
    FormTextBox* TextBox = nullptr;
    QPushButton* SelectCentr = nullptr;

    // Points to device-independent pixels at the screen's logical DPI.
    static double pointsToPixels(double points);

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

    void Shtuk_Exit(bool& Cancel);
    void UgolDugi_Exit(bool& Cancel);
    void NambeRey_Exit(bool& Cancel);
    void NambeCol_Exit(bool& Cancel);
    void MegduStrok_Exit(bool& Cancel);
    void MegduCol_Exit(bool& Cancel);
    void SdvigStrok_Exit(bool& Cancel);
    void SdvigCol_Exit(bool& Cancel);
    void Radius_Exit(bool& Cancel);
    void UgolDugiT_Exit(bool& Cancel);
    void TextBox_DblClick(bool& Cancel);
    void PoKrugu_Click();
    void PoDuge_Click();
    void Shag_Click();
    void PoDugeT_Click();
    void ShagT_Click();

    void Sozdat_Click();
    void StartPoKrugu_Click();
    void StartPoKruguT_Click();

    void UndoC_Click();
    void Undo_Click();
    void UndoCT_Click();
    void DelArr();
    void Pauza(const float& PauzTime);

protected:
    void showEvent(QShowEvent* event) override;
    // Tab cycles within the pages Cyrkle and Text_po_krugu.
    bool focusNextPrevChild(bool next) override;
    // No button is the cancel button: Escape does not close the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void wireEvents();
    // Shared bodies of the four pickers / highlighters / forgetters.
    void pick(QString& name, FormLabel* label);
    void highlight(QString& name, FormLabel* label);
    void forget(QString& name, FormLabel* label);
    bool highlighting_ = false; // a highlight wait is running (mouse moves restart it)
};
