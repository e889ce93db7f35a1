#pragma once
// The add-on's dialog on the tests' office, as `massiv --libreoffice` runs it: a link to
// the office's drawing, the controller, and the messages it would have shown.
#include "app/attach.h"
#include "app/controller.h"
#include "app/modaddon.h"
#include "builders/common.h"
#include "dialog/messagebox.h"
#include "office.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace lotest {

class AddonOnOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        office = officeConnection(&why).toStdString();
        if (office.empty())
            GTEST_SKIP() << why.toStdString();
        link = connect();
        modAddon::setAttacher([this] { return host::Application(link); });
        msg::setPresenter([this](QWidget*, const QString& text, const QString&) { messages << text; });
        builders::setHostProgramName(QStringLiteral("«LibreOffice Draw»"));
        dialog = modAddon::start();
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override
    {
        dialog.reset();
        modAddon::AppHost.reset(); // the link goes while the office runs
        modAddon::setAttacher({});
        msg::setPresenter({});
        builders::setHostProgramName(QStringLiteral("«Чертёж»"));
    }

    std::string office;
    std::shared_ptr<host::LoLink> link;
    std::unique_ptr<modAddon::Controller> dialog;
    QStringList messages;
};

} // namespace lotest
