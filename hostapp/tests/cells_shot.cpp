// Writes a picture of the host window with the cells panel beside a circular array:
// the add-on's builder makes the array in this process, one copy is selected so its
// cells show. A developer tool, not installed.
//   chz_cells_shot <out.png>     (runs headless by default)
#include "builders/circulararray.h"
#include "canvas.h"
#include "cellspanel.h"
#include "mainwindow.h"
#include "model/document.h"
#include "testsupport/locallink.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: chz_cells_shot <out.png>\n");
        return 2;
    }

    model::Document doc(model::Syntax::point());
    MainWindow window(doc);
    window.resize(1200, 720);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "chz_cells_shot: the window was not shown\n");
        return 1;
    }

    // A centre mark and a plate above it, eight of them around the centre, turned.
    const int page = doc.activePageId();
    const int centre = doc.drawRectangle(page, 5.625, 3.875, 6.125, 4.375, model::Geometry::Ellipse);
    const int plate = doc.drawRectangle(page, 5.25, 6.375, 6.5, 6.875);
    doc.setText(page, plate, QStringLiteral("A"));
    auto link = std::make_shared<host::LocalLink>(doc);
    builders::BuildEnv env{host::Application(link)};
    QString journal;
    int journalPage = 0;
    env.journal = &journal;
    env.journalPage = &journalPage;
    builders::CircularArrayInput input;
    const QString plateName = doc.shape(page, plate).name;
    input.shapeName = [plateName] { return plateName; };
    input.centreName = doc.shape(page, centre).name;
    input.itemCount = 8;
    input.arcAngle = 360;
    input.step = [] { return false; };
    input.turn = [] { return true; };
    const builders::BuildResult result = builders::buildCircularArray(env, input);
    const std::vector<int> copies = builders::parseJournal(journal);
    if (result.outcome != builders::Outcome::Built || copies.size() != 7) {
        std::fprintf(stderr, "chz_cells_shot: the array was not built: %s\n", qPrintable(result.failure));
        return 1;
    }

    // The copy at 45 degrees, with its pin row current in the table.
    const int shown = copies[0];
    doc.select(shown, false);
    window.canvas()->fitPage();
    window.canvas()->flush();
    CellsPanel* panel = window.cellsPanel();
    panel->model()->flush();
    panel->table()->setCurrentIndex(panel->model()->index(panel->model()->rowOf(model::CellId::PinX),
                                                          CellsModel::Formula));
    QApplication::processEvents();

    const QImage image = window.grab().toImage();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "chz_cells_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d, copy %d selected\n", argv[1], image.width(), image.height(), shown);
    return 0;
}
