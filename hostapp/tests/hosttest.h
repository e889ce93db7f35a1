#pragma once
// Shared pieces of the host window tests: a shown window over a fresh document,
// mouse work in page inches, and ink measurements on rendered pages.
#include "canvas.h"
#include "mainwindow.h"
#include "model/document.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace hosttest {

struct Window {
    model::Document doc{model::Syntax::point()};
    std::unique_ptr<MainWindow> window;
    Canvas* canvas = nullptr;
    QStringList errors;   // messages the window would have shown in a box

    Window()
    {
        window = std::make_unique<MainWindow>(doc);
        window->showError = [this](const QString&, const QString& text) { errors.append(text); };
        window->askSaveChanges = [](const QString&) { return QMessageBox::Discard; };
        canvas = window->canvas();
        // Points land where the tests put them; the grid tests switch snapping on.
        canvas->setSnapToGrid(false);
        window->resize(1000, 700);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        canvas->setFocus();
        // A fixed view: 72 px per inch, page origin at a known place.
        canvas->setTransform(QTransform::fromScale(1.0, 1.0));
        canvas->centerOn(units::pageToScene({4, 3}));
        canvas->flush();
    }

    int page() const { return doc.activePageId(); }
    QWidget* viewport() const { return canvas->viewport(); }
    QPoint at(double x, double y) const { return canvas->viewPoint({x, y}); }

    void click(double x, double y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        canvas->flush();
        QTest::mouseClick(viewport(), Qt::LeftButton, mods, at(x, y));
        canvas->flush();
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        canvas->flush();
        const QPoint a = at(from.x(), from.y());
        const QPoint b = at(to.x(), to.y());
        QTest::mousePress(viewport(), Qt::LeftButton, mods, a);
        QTest::mouseMove(viewport(), (a + b) / 2);
        QTest::mouseMove(viewport(), b);
        QTest::mouseRelease(viewport(), Qt::LeftButton, mods, b);
        canvas->flush();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(viewport(), k, mods);
        canvas->flush();
    }
    double cell(int id, const char* name) const { return doc.resultIU(page(), id, QString::fromLatin1(name)); }
};

// A page area rendered without marks, with a known scale: pixel of a page point.
struct Raster {
    QImage image;
    QRectF area;     // page inches
    double ppi;

    Raster(Canvas& canvas, QRectF pageArea, double pixelsPerInch) : area(pageArea), ppi(pixelsPerInch)
    {
        image = QImage(qRound(area.width() * ppi), qRound(area.height() * ppi), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        const QPointF tl = units::pageToScene({area.left(), area.bottom()});
        const QRectF source(tl, QSizeF(area.width() * units::kPointsPerInch, area.height() * units::kPointsPerInch));
        canvas.renderPage(&p, QRectF(QPointF(0, 0), QSizeF(image.size())), source);
    }
    QPointF pixel(QPointF inches) const
    {
        return {(inches.x() - area.left()) * ppi, (area.bottom() - inches.y()) * ppi};
    }
    static bool dark(QRgb c) { return qGray(c) < 128; }
    // Dark pixels within a page rectangle (inches).
    int ink(QRectF inches) const
    {
        const QRectF r = QRectF(pixel(inches.topLeft()), pixel(inches.bottomRight())).normalized();
        int n = 0;
        for (int y = std::max(0, int(r.top())); y < std::min(image.height(), int(std::ceil(r.bottom()))); ++y)
            for (int x = std::max(0, int(r.left())); x < std::min(image.width(), int(std::ceil(r.right()))); ++x)
                n += dark(image.pixel(x, y));
        return n;
    }
    // Centre of the dark pixels, in page inches; nullopt without ink.
    std::optional<QPointF> inkCentre() const
    {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (dark(image.pixel(x, y))) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
        if (!n)
            return std::nullopt;
        return QPointF(area.left() + sx / n / ppi, area.bottom() - sy / n / ppi);
    }
};

} // namespace hosttest
