#pragma once
#include "formcontrols.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The add-on's one dialog, "2-D массив": three pages, one per construction. Widgets
// only: it tells what the person does through its signals, shows what it is told,
// and keeps its own field rules (a field is normalised when it is left, the options
// set the angle field). The work behind the buttons is the add-on controller's.
// Controls keep the names they have in the form (objectName = name).
class Tavrin : public QDialog {
    Q_OBJECT
public:
    // The four pickers: pick button, indicator label.
    enum class Picker {
        PerObj,    // Selektor1, PerObjText (page Cyrkle)
        Centr,     // Selektor2, CentrArrText (page Cyrkle)
        RectObj,   // Selektor3, Label5 (page Rectangl)
        CentrText, // SelectCentr, Label_Blink (page Text_po_krugu)
    };
    // The pages, each with a start and an undo button.
    enum class Page {
        Cyrkle,      // StartPoKrugu, UndoC
        Rectangl,    // Sozdat, Undo
        TextPoKrugu, // StartPoKruguT, UndoCT
    };
    // Fields whose text the constructions read.
    enum class Field { Shtuk, UgolDugi, NambeRey, NambeCol, MegduStrok, MegduCol, SdvigStrok, SdvigCol,
                       Radius, UgolDugiT, TextBox };
    // Check boxes and options the constructions read.
    enum class Option { Povorot, Anime, Shag, AnimeR, ShagT };

    explicit Tavrin(QWidget* parent = nullptr);
    ~Tavrin() override;

    // Points to device-independent pixels at the screen's logical DPI.
    static double pointsToPixels(double points);

    // ---- what the dialog shows ---------------------------------------------
    // Picked: the label white, the shape's name as its tip.
    void showPicked(Picker picker, const QString& name);
    // Not picked: the label in the button-face colour, tip "Не выбран".
    void showNotPicked(Picker picker);
    void setUndoEnabled(Page page, bool enabled);

    // ---- what the person has entered -----------------------------------------
    QString text(Field field) const;
    bool isChecked(Option option) const;
    QString angleCaption() const; // TextUgol: what the circle page's angle means now
    Page currentPage() const;     // the page in front

signals:
    void activated(); // shown by the program (not restored by the window system)
    void pickPressed(Tavrin::Picker picker);
    void labelMouseMoved(Tavrin::Picker picker, int button, int shift, double x, double y);
    void labelClicked(Tavrin::Picker picker);
    void startPressed(Tavrin::Page page);
    void undoPressed(Tavrin::Page page);
    // A field's text, an option or the page in front changed (typed, or set by a rule).
    void inputChanged();

public:
    // Hidden and shown again (around a pick), the dialog comes back where the person
    // left it; only the first showing is placed by the window system's rule.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Tab cycles within the pages Cyrkle and Text_po_krugu.
    bool focusNextPrevChild(bool next) override;
    // No button is the cancel button: Escape does not close the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void wireEvents();
    QList<QWidget*> tabOrder(const QWidget* page) const;
    FormLabel* pickerLabel(Picker picker) const;
    QPushButton* undoButton(Page page) const;

    // The field rules (dialog/fieldrules.cpp).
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

    QByteArray placement_; // geometry when last hidden; empty before the first hide

    // ---- controls ------------------------------------------------------------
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
};
