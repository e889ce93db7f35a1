// The add-on's 100 x 100 grid builder driving a running LibreOffice Draw, for
// bench/peer/lo_run.sh (which starts the office and runs the office's own macro beside
// it). Prints "key value" lines.
//   lo_grid <side> <connection>   e.g. lo_grid 100 "pipe,name=x;urp;StarOffice.ComponentContext"
#include "builders/common.h"
#include "builders/rectarray.h"
#include "host/lolink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: lo_grid <side> <connection>\n");
        return 2;
    }
    const int side = std::atoi(argv[1]);
    try {
        auto link = std::make_shared<host::LoLink>(host::LoLink::defaultPluginPath(), QString::fromLocal8Bit(argv[2]));
        host::Application office(link);
        // The picked shape, as in the office's macro: a 0.1 in square, set up untimed.
        const host::Shape source = office.ActivePage().DrawRectangle(0, 0, 0.1, 0.1);
        const QString name = source.Name();
        office.flush();
        const int before = office.ActivePage().Shapes().Count();

        builders::RectArrayInput in;
        in.shapeName = name;
        in.rows = qint16(side);
        in.columns = qint16(side);
        in.rowPitchMm = 5;
        in.columnPitchMm = 5;
        QString journal, journalDocument;
        int journalPage = 0;
        builders::BuildEnv env(office);
        env.journal = &journal;
        env.journalPage = &journalPage;
        env.journalDocument = &journalDocument;
        QElapsedTimer t;
        t.start();
        const builders::BuildResult r = builders::buildRectArray(env, in);
        const int after = office.ActivePage().Shapes().Count(); // answered after every copy is in place
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (r.outcome != builders::Outcome::Built) {
            std::fprintf(stderr, "grid build failed: %s\n", qPrintable(r.failure));
            return 1;
        }
        std::printf("grid_s %.6f\ngrid_copies %lld\ngrid_shapes_added %d\ngrid_copies_per_s %.0f\n", s,
                    static_cast<long long>(r.copies), after - before, double(r.copies) / s);
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
