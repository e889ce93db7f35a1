/*
 * A gtest fixture that runs the add-on against a model::Document in this process. The attacher
 * hands out a LocalLink to doc, or throws a NoHost HostError while hostRunning is false. Message
 * boxes are appended to messages, and every question is answered yes. The destructor resets all
 * three hooks, so later tests get the defaults.
 */
#pragma once
#include "app/attach.h"
#include "app/modaddon.h"
#include "dialog/messagebox.h"
#include "app/controller.h"
#include "dialog/tests/controls.h"
#include "testsupport/locallink.h"
#include "model/document.h"
#include "testsupport/qtprint.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

// The add-on against a host document in this process; message boxes are recorded.
class AddonFixture : public ::testing::Test {
protected:
    AddonFixture() : doc(model::Syntax::system())
    {
        modAddon::setAttacher([this] {
            if (!hostRunning)
                throw host::HostError(QStringLiteral("NoHost"), QStringLiteral("no host"));
            return host::Application(std::make_shared<host::LocalLink>(doc));
        });
        msg::setPresenter([this](QWidget*, const QString& text, const QString&) { messages << text; });
        msg::setAsker([](QWidget*, const QString&, const QString&) { return true; });
        page = doc.activePageId();
    }
    ~AddonFixture() override
    {
        modAddon::setAttacher({});
        msg::setPresenter({});
        msg::setAsker({});
    }

    std::unique_ptr<modAddon::Controller> startDialog()
    {
        auto dialog = modAddon::start();
        return dialog;
    }
    // Draws a 0.5 by 0.2 rectangle centred on (x, y) on the active page and returns its ID.
    int rect(double x, double y) { return doc.drawRectangle(page, x - 0.25, y - 0.1, x + 0.25, y + 0.1); }
    QString name(int id) const { return doc.shape(page, id).name; }

    model::Document doc;
    bool hostRunning = true;
    QStringList messages;
    int page = 0;
};
