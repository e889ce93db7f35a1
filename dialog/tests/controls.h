/*
 * Looks up each of the dialog's controls by object name when a TavrinControls is built, so tests
 * get typed pointers without reaching the dialog's private members. Every pointer member is
 * initialised through find, in declaration order after d. A name missing from the widget tree, or
 * a control of another class, makes construction throw std::logic_error instead of leaving a null
 * pointer. The ui helper builds a new lookup on each call, so each use searches the tree again.
 */
#pragma once
#include "dialog/formcontrols.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <stdexcept>
#include <string>

// The dialog's controls, found by their names in the form, for tests that press and
// read them as a person would. The dialog itself keeps them private.
struct TavrinControls {
    // The dialog is held by reference, so this struct must not outlive it. Every find below has
    // run by the time the constructor returns.
    explicit TavrinControls(const QWidget& dialog) : d(dialog) {}

    // findChild searches the whole tree below the dialog for a child with this object name that
    // also casts to W. If either the name or the class does not match, it returns null, which
    // becomes an exception naming the control so the failing test says which one.
    template <class W>
    W* find(const char* name) const
    {
        W* w = d.findChild<W*>(QLatin1String(name));
        if (!w)
            throw std::logic_error(std::string("the dialog has no control ") + name);
        return w;
    }

    // Declared before the pointers: members are initialised in declaration order and each
    // initialiser calls find, which reads d.
    const QWidget& d;
    // The tab widget and its three pages come first. The controls that follow are grouped page by
    // page, in the same order as the pages.
    QTabWidget* const MultiPage1 = find<QTabWidget>("MultiPage1");
    QWidget* const Cyrkle = find<QWidget>("Cyrkle");
    QWidget* const Rectangl = find<QWidget>("Rectangl");
    QWidget* const Text_po_krugu = find<QWidget>("Text_po_krugu");

    FormLabel* const PerObjText = find<FormLabel>("PerObjText");
    FormLabel* const CentrArrText = find<FormLabel>("CentrArrText");
    QCheckBox* const Povorot = find<QCheckBox>("Povorot");
    FormTextBox* const Shtuk = find<FormTextBox>("Shtuk");
    FormLabel* const Label4 = find<FormLabel>("Label4");
    QRadioButton* const PoKrugu = find<QRadioButton>("PoKrugu");
    QRadioButton* const PoDuge = find<QRadioButton>("PoDuge");
    FormTextBox* const UgolDugi = find<FormTextBox>("UgolDugi");
    FormLabel* const TextUgol = find<FormLabel>("TextUgol");
    QRadioButton* const Shag = find<QRadioButton>("Shag");
    QPushButton* const StartPoKrugu = find<QPushButton>("StartPoKrugu");
    QPushButton* const UndoC = find<QPushButton>("UndoC");
    QCheckBox* const Anime = find<QCheckBox>("Anime");
    QPushButton* const Selektor1 = find<QPushButton>("Selektor1");
    QPushButton* const Selektor2 = find<QPushButton>("Selektor2");

    FormLabel* const Label5 = find<FormLabel>("Label5");
    FormTextBox* const NambeRey = find<FormTextBox>("NambeRey");
    FormTextBox* const NambeCol = find<FormTextBox>("NambeCol");
    FormLabel* const Label6 = find<FormLabel>("Label6");
    FormLabel* const Label7 = find<FormLabel>("Label7");
    FormTextBox* const MegduStrok = find<FormTextBox>("MegduStrok");
    FormTextBox* const MegduCol = find<FormTextBox>("MegduCol");
    FormTextBox* const SdvigStrok = find<FormTextBox>("SdvigStrok");
    FormTextBox* const SdvigCol = find<FormTextBox>("SdvigCol");
    QPushButton* const Sozdat = find<QPushButton>("Sozdat");
    QPushButton* const Undo = find<QPushButton>("Undo");
    QCheckBox* const AnimeR = find<QCheckBox>("AnimeR");
    QPushButton* const Selektor3 = find<QPushButton>("Selektor3");
    FormLabel* const Label16 = find<FormLabel>("Label16");
    FormLabel* const Label17 = find<FormLabel>("Label17");
    FormLabel* const Label18 = find<FormLabel>("Label18");

    QPushButton* const UndoCT = find<QPushButton>("UndoCT");
    FormLabel* const Label12 = find<FormLabel>("Label12");
    FormLabel* const Label_Blink = find<FormLabel>("Label_Blink");
    FormTextBox* const Radius = find<FormTextBox>("Radius");
    FormLabel* const Label15 = find<FormLabel>("Label15");
    QRadioButton* const PoDugeT = find<QRadioButton>("PoDugeT");
    FormTextBox* const UgolDugiT = find<FormTextBox>("UgolDugiT");
    FormLabel* const TextUgolT = find<FormLabel>("TextUgolT");
    QRadioButton* const ShagT = find<QRadioButton>("ShagT");
    QPushButton* const StartPoKruguT = find<QPushButton>("StartPoKruguT");
    FormTextBox* const TextBox = find<FormTextBox>("TextBox");
    QPushButton* const SelectCentr = find<QPushButton>("SelectCentr");
};

// Returns by value and repeats every lookup on each call. A renamed or retyped control therefore
// fails at the first ui() of any test.
inline TavrinControls ui(const QWidget& dialog) { return TavrinControls(dialog); }
