// The default text laid out by the add-on on a 50 mm arc, as the host window shows it.
#include "addon_fixture.h"
#include "builders/common.h"
#include "canvas.h"
#include "mainwindow.h"

#include <QDir>
#include <QTest>
#include <cmath>

TEST(TextOnArcInTheHost, DefaultTextReadsOverTheCentre)
{
    model::Document doc(model::Syntax::system());
    MainWindow window(doc);
    window.showError = [](const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); };
    window.loadFile(QStringLiteral(CHZ_SAMPLE_PATH));
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    modAddon::setAttacher([&doc] { return host::Application(std::make_shared<host::LocalLink>(doc)); });
    QStringList messages;
    msg::setPresenter([&](QWidget*, const QString& text, const QString&) { messages << text; });
    {
        const auto dialog = modAddon::start();
        ASSERT_NE(dialog, nullptr);
        dialog->CentrTextName = QStringLiteral("Centre");
        dialog->StartPoKruguT_Click(); // default text, radius 50, arc 180
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        const auto ids = builders::parseJournal(dialog->CreatedIds);
        ASSERT_EQ(ids.size(), 20u);

        // Upright at the top, reading left to right: the letters' x grows along the text,
        // and the one nearest the top is hardly turned.
        const int page = doc.activePageId();
        double previousX = -1e9, topAngle = 10, topY = -1e9;
        for (int id : ids) {
            const model::Shape& s = doc.shape(page, id);
            EXPECT_GT(s.value(model::CellId::PinX), previousX);
            previousX = s.value(model::CellId::PinX);
            if (s.value(model::CellId::PinY) > topY) {
                topY = s.value(model::CellId::PinY);
                topAngle = s.value(model::CellId::Angle);
            }
        }
        EXPECT_LT(std::abs(topAngle), 0.1);
    }
    modAddon::setAttacher({});
    msg::setPresenter({});

    window.canvas()->fitPage();
    window.canvas()->flush();
    QTest::qWait(50);
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString dir = qEnvironmentVariable("CHZ_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("text-on-arc.png"))));
    }
}
