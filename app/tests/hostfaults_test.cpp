// The add-on when the host replaces its drawing, refuses an operation or goes away.
#include "addon_fixture.h"
#include "builders/common.h"
#include "scriptedlink.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

std::vector<int> journalIds(const modAddon::Controller& d) { return builders::parseJournal(d.CreatedIds); }

// What New does in the host: one empty page, the same page ID as before.
void newDrawing(model::Document& doc)
{
    std::vector<std::unique_ptr<model::Page>> pages;
    pages.push_back(std::make_unique<model::Page>(1, QStringLiteral("Page-1")));
    doc.replaceContent(std::move(pages), 1, 2);
}

// Shapes of the user whose IDs are those of the copies; returns their pins.
QList<double> drawUserShapes(model::Document& doc, int n)
{
    QList<double> pins;
    for (int i = 0; i < n; ++i) {
        const int id = doc.drawRectangle(doc.activePageId(), i, 5, i + 0.5, 5.5);
        pins << doc.resultIU(doc.activePageId(), id, QStringLiteral("PinX"));
    }
    return pins;
}

QList<double> pinsOf(const model::Document& doc)
{
    QList<double> pins;
    for (const auto& entry : doc.activePage().shapes())
        pins << doc.resultIU(doc.activePageId(), entry.first, QStringLiteral("PinX"));
    return pins;
}

} // namespace

TEST_F(AddonFixture, UndoDeletesNothingInADrawingThatIsNotTheOneBuiltIn)
{
    model::Document restarted(model::Syntax::system()); // the drawing of a new host process
    const struct {
        const char* what;
        std::function<model::Document&()> replace;
    } cases[] = {
        {"a new drawing in the same host", [this]() -> model::Document& { newDrawing(doc); return doc; }},
        {"a restarted host", [&]() -> model::Document& {
             modAddon::setAttacher([&] { return host::Application(std::make_shared<host::LocalLink>(restarted)); });
             return restarted;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = startDialog();
        d->RectObjName = name(rect(1, 1));
        d->Sozdat_Click();
        ASSERT_EQ(journalIds(*d).size(), 3u);
        model::Document& now = c.replace();
        const QList<double> userPins = drawUserShapes(now, journalIds(*d).back() + 2); // IDs that include the copies'
        for (int id : journalIds(*d))
            ASSERT_NO_THROW(now.shape(now.activePageId(), id));
        d->dialog().hide();
        d->dialog().show(); // attaches again, to whatever host runs now
        d->Undo_Click();
        EXPECT_EQ(pinsOf(now), userPins);
        EXPECT_TRUE(d->CreatedIds.isEmpty());
        EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
        EXPECT_FALSE(ui(d->dialog()).UndoC->isEnabled());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }
}

TEST_F(AddonFixture, AnimatedBuildStopsWhenTheDrawingIsReplaced)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    ui(d->dialog()).NambeRey->setText(QStringLiteral("3"));
    ui(d->dialog()).NambeCol->setText(QStringLiteral("3"));
    ui(d->dialog()).AnimeR->setChecked(true);
    QList<double> userPins;
    QTimer::singleShot(0, [&] {
        // During the first animation pause the person ends the build's undo step from the
        // host's menu (the host holds off New while it is open), then File > New, and draws.
        doc.closeUndoScopesOf(doc.undoScopeOwner());
        newDrawing(doc);
        userPins = drawUserShapes(doc, 6);
        doc.select(1, false);
    });
    d->Sozdat_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Построение остановлено: в программе рисования открыт другой рисунок")))
        << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QStringLiteral("«Отмена»")));
    EXPECT_EQ(pinsOf(doc), userPins);
    EXPECT_TRUE(d->CreatedIds.isEmpty());
    EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
    EXPECT_EQ(doc.undoScopeDepth(), 0);
}

TEST_F(AddonFixture, PickSeesASelectionChangeThatArrivesWhileEventsAreProcessed)
{
    const auto d = startDialog();
    const int wanted = rect(2, 2);
    // Runs in the first processing of pending events inside the wait.
    QTimer::singleShot(0, [&] { doc.select(wanted, false); });
    QElapsedTimer clock;
    clock.start();
    d->Selektor3_Click();
    EXPECT_EQ(d->RectObjName, name(wanted));
    EXPECT_LT(clock.elapsed(), 2000); // not at the 5-s deadline
}

TEST_F(AddonFixture, FailuresOutsideABuildSayWhatFailed)
{
    const struct {
        const char* refused;
        void (modAddon::Controller::*press)();
        const char* lead;
    } cases[] = {
        {"SelectionCount", &modAddon::Controller::Selektor3_Click, "Фигура не выбрана: "},
        {"Select", nullptr /* a mouse move over the label */, "Выбранная фигура не показана: "},
        {"DeleteShapes", &modAddon::Controller::Undo_Click, "Массив не удалён: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        messages.clear();
        const auto d = startDialog();
        const QString shape = name(rect(1, 1));
        d->RectObjName = shape;
        d->Sozdat_Click(); // a journal to undo
        auto link = std::make_shared<ScriptedLink>(doc);
        link->refuse.insert(QLatin1String(c.refused), QStringLiteral("BadArgument"));
        d->AppHost = host::Application(link);
        if (c.press)
            ((*d).*c.press)();
        else
            d->Label5_MouseMove(0, 0, 1, 1);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8(c.lead))) << messages[0].toStdString();
        EXPECT_FALSE(messages[0].contains(QStringLiteral("Построение")));
        EXPECT_TRUE(d->dialog().isVisible());
    }
}

TEST_F(AddonFixture, HostGoneDuringABuildPromisesNoUndo)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    ui(d->dialog()).NambeRey->setText(QStringLiteral("10"));
    ui(d->dialog()).NambeCol->setText(QStringLiteral("10"));
    auto link = std::make_shared<ScriptedLink>(doc);
    link->callsBeforeGone = 400; // dies once many copies are made
    d->AppHost = host::Application(link);
    d->Sozdat_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("нет связи"))) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QStringLiteral("«Отмена»")));
    EXPECT_GT(doc.activePage().count(), 50); // copies were made before it died
    EXPECT_TRUE(d->CreatedIds.isEmpty());
    EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
    EXPECT_FALSE(d->AppHost.has_value()); // attached again at the next press
}

TEST_F(AddonFixture, TextBuildClosesNoUndoScopeItDidNotOpen)
{
    const auto d = startDialog();
    d->CentrTextName = name(rect(4, 4));
    doc.beginUndoScope(QStringLiteral("another client's step"));
    auto link = std::make_shared<ScriptedLink>(doc);
    link->refuse.insert(QStringLiteral("BeginUndoScope"), QStringLiteral("UndoScope"));
    d->AppHost = host::Application(link);
    d->StartPoKruguT_Click();
    EXPECT_FALSE(link->ran.contains(QStringLiteral("EndUndoScope"))) << link->ran.join(' ').toStdString();
    EXPECT_EQ(doc.undoScopeDepth(), 1);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(doc.activePage().count(), 1);
    doc.endUndoScope();
}

// A host that is there and refuses an operation (an older host, the bus's limits, its
// own error) leaves the copies made so far in its drawing: «Отмена» deletes them, also
// after it was refused once.
TEST_F(AddonFixture, ARefusalKeepsTheJournalAndUndoDeletesTheCopies)
{
    const struct {
        const char* error;
        const char* says;
    } cases[] = {
        {"org.freedesktop.DBus.Error.UnknownMethod", "не знает этой операции"},
        {"org.freedesktop.DBus.Error.InvalidArgs", "не приняла аргументы операции"},
        {"org.freedesktop.DBus.Error.LimitsExceeded", "превышен её предел"},
        {"org.example.Drawing.Error.Odd", "отказала в операции"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        messages.clear();
        const auto d = startDialog();
        d->RectObjName = name(rect(1, 1));
        const int base = doc.activePage().count();
        ui(d->dialog()).NambeRey->setText(QStringLiteral("3"));
        ui(d->dialog()).NambeCol->setText(QStringLiteral("3"));
        auto link = std::make_shared<ScriptedLink>(doc);
        link->refuse.insert(QStringLiteral("Duplicate"), QLatin1String(c.error));
        link->refusedRunFirst = 4;
        d->AppHost = host::Application(link);
        d->Sozdat_Click();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Построение остановлено: "))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.says))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].endsWith(builders::keptCopiesNote())) << messages[0].toStdString();
        ASSERT_EQ(journalIds(*d).size(), 4u);
        EXPECT_TRUE(d->AppHost.has_value());
        EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());
        EXPECT_EQ(doc.undoScopeDepth(), 0);

        // «Отмена» refused the same way: nothing deleted, and it may be pressed again.
        link->refuse.insert(QStringLiteral("DeleteShapes"), QLatin1String(c.error));
        link->refusedRunFirst = 0;
        d->Undo_Click();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Массив не удалён: "))) << messages[1].toStdString();
        EXPECT_TRUE(messages[1].contains(QString::fromUtf8(c.says))) << messages[1].toStdString();
        EXPECT_EQ(journalIds(*d).size(), 4u);
        EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());
        EXPECT_EQ(doc.activePage().count(), base + 4);

        link->refuse.clear();
        d->Undo_Click();
        EXPECT_EQ(doc.activePage().count(), base);
        EXPECT_TRUE(d->CreatedIds.isEmpty());
        EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
        EXPECT_EQ(messages.size(), 2);
    }
}

// «Отмена» pressed during an animated build deletes what is made so far; the build
// goes on, and «Отмена» after it deletes the rest.
TEST_F(AddonFixture, UndoDuringAnAnimatedBuildAndAfterItRemovesEveryCopy)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    d->Sozdat_Click(); // an earlier grid leaves «Отмена» enabled
    const int before = doc.activePage().count();
    ui(d->dialog()).NambeRey->setText(QStringLiteral("10"));
    ui(d->dialog()).NambeCol->setText(QStringLiteral("10"));
    ui(d->dialog()).AnimeR->setChecked(true);
    size_t pressedAt = 0;
    int lastBeforePress = 0; // every copy up to this ID was made before the press
    QTimer presser;
    presser.setInterval(1);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (pressedAt != 0 || journalIds(*d).size() < 15)
            return;
        pressedAt = journalIds(*d).size();
        lastBeforePress = journalIds(*d).back();
        EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());
        ui(d->dialog()).Undo->click();
    });
    presser.start();
    d->Sozdat_Click();
    presser.stop();
    // The press waits for the build's next pause at most: the copies made by then
    // are gone, the later ones are in the journal and on the page.
    ASSERT_GE(pressedAt, 15u);
    const std::vector<int> later = journalIds(*d);
    ASSERT_FALSE(later.empty());
    EXPECT_LE(later.size(), 99 - pressedAt);
    EXPECT_GT(later.front(), lastBeforePress);
    EXPECT_EQ(doc.activePage().count(), before + int(later.size()));
    EXPECT_EQ(d->CreatedPageId, page);
    EXPECT_FALSE(d->CreatedDocumentId.isEmpty());
    EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());

    ui(d->dialog()).Undo->click();
    EXPECT_EQ(doc.activePage().count(), before);
    EXPECT_TRUE(d->CreatedIds.isEmpty());
    EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}
