/*
 * Gives each builder test an in-process model::Document, wrapped by a LocalLink into a
 * host::Application. It also sets up a BuildEnv whose journal and journal page point at this
 * fixture's own fields, so tests read back the IDs a build recorded. Helpers draw rectangles by
 * their centre and read names, formulas and values on the active page.
 */
#pragma once
#include "builders/common.h"
#include "testsupport/locallink.h"
#include "model/document.h"
#include "testsupport/qtprint.h"

#include <gtest/gtest.h>
#include <memory>

// A document in this process, reached through the same object model the add-on
// uses over the bus.
class BuilderFixture : public ::testing::Test {
protected:
    // Members are initialised in declaration order doc, link, env, so the link is given a built
    // document. env keeps pointers to journal and journalPage, which live exactly as long as the
    // fixture.
    explicit BuilderFixture(model::Syntax syntax = model::Syntax::point())
        : doc(syntax), link(std::make_shared<host::LocalLink>(doc)), env(host::Application(link))
    {
        env.journal = &journal;
        env.journalPage = &journalPage;
        env.decimal = syntax.decimal;
        page = doc.activePageId();
    }

    // (x, y) is the centre: rect(1, 2) spans 0.75 to 1.25 by 1.875 to 2.125, with its pin at (1,
    // 2).
    int rect(double x, double y, double w = 0.5, double h = 0.25)
    {
        return doc.drawRectangle(page, x - w / 2, y - h / 2, x + w / 2, y + h / 2);
    }
    QString name(int id) const { return doc.shape(page, id).name; }
    QString formula(int id, const char* cell) const { return doc.formula(page, id, QLatin1String(cell)); }
    double value(int id, const char* cell) const { return doc.resultIU(page, id, QLatin1String(cell)); }
    std::vector<int> journalIds() const { return builders::parseJournal(journal); }

    model::Document doc;
    std::shared_ptr<host::LocalLink> link;
    builders::BuildEnv env;
    QString journal;
    int journalPage = 0;
    int page = 0;
};
