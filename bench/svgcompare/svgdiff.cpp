// Compares two renderings of one drawing: ours and a reference renderer's.
//   svgdiff OURS.png REFERENCE.png [DIFF.png]
// Both are laid on white; the reference is scaled to our size when they differ. A pixel
// differs when no pixel of the other picture within one pixel of it is within 64/255 in
// every channel (anti-aliasing and half-pixel shifts do not count). Prints
//   <differing pixels> <drawn pixels> <percent of drawn>
// where drawn pixels are those either picture paints (not white). DIFF.png, when given,
// shows the reference faintly with differing pixels in red.
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTolerance = 64;

QImage onWhite(const QImage& in, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), size), in);
    return out;
}

bool close(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance
        && std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// True when no pixel of `other` around (x, y) is close to `mine`'s pixel there.
bool unmatched(const QImage& mine, const QImage& other, int x, int y)
{
    const QRgb c = mine.pixel(x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int ox = x + dx, oy = y + dy;
            if (ox >= 0 && oy >= 0 && ox < other.width() && oy < other.height() && close(c, other.pixel(ox, oy)))
                return false;
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: svgdiff OURS.png REFERENCE.png [DIFF.png]\n");
        return 2;
    }
    const QImage oursIn(QString::fromLocal8Bit(argv[1]));
    const QImage refIn(QString::fromLocal8Bit(argv[2]));
    if (oursIn.isNull() || refIn.isNull()) {
        std::fprintf(stderr, "svgdiff: cannot read %s\n", oursIn.isNull() ? argv[1] : argv[2]);
        return 2;
    }
    const QSize size = oursIn.size();
    const QImage ours = onWhite(oursIn, size);
    const QImage ref = onWhite(refIn, size);

    QImage diff(size, QImage::Format_RGB32);
    qint64 differing = 0, drawn = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = ref.pixel(x, y);
            if (a != qRgb(255, 255, 255) || b != qRgb(255, 255, 255))
                ++drawn;
            const bool differs = unmatched(ours, ref, x, y) || unmatched(ref, ours, x, y);
            differing += differs;
            const int faint = 255 - (255 - qGray(b)) / 4;
            diff.setPixel(x, y, differs ? qRgb(220, 0, 0) : qRgb(faint, faint, faint));
        }
    if (argc > 3 && !diff.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "svgdiff: cannot write %s\n", argv[3]);
        return 2;
    }
    std::printf("%lld %lld %.3f\n", static_cast<long long>(differing), static_cast<long long>(drawn),
                drawn ? 100.0 * double(differing) / double(drawn) : 0.0);
    return 0;
}
