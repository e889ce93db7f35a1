#pragma once
#include "dialog/messagebox.h"
#include "dialog/tavrin.h"
#include "dialog/tests/controls.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The dialog shown and active (focus and key events need that), with message boxes
// recorded instead of shown.
class ShownDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = msg::setPresenter(
            [this](QWidget*, const QString& text, const QString&) { messages << text; });
        dialog = std::make_unique<Tavrin>();
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    void TearDown() override
    {
        dialog.reset();
        msg::setPresenter(previous_);
    }

    // Types like a user: Latin-1 text through keyClicks, other characters one by one
    // (keyClicks refuses Cyrillic).
    static void type(QWidget* w, const QString& text)
    {
        for (const QChar ch : text) {
            if (ch.unicode() < 0x100)
                QTest::keyClick(w, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

    // Replaces the field's text by typing, as a user would after selecting all.
    static void retype(QLineEdit* box, const QString& text)
    {
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        type(box, text);
    }

    std::unique_ptr<Tavrin> dialog;
    QStringList messages;

private:
    msg::Presenter previous_;
};
