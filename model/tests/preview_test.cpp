// A construction preview as the host takes it from a client: unpacked, bounded and
// tied to a shape of a page, never touching the drawing.
#include "model/document.h"
#include "model/error.h"
#include "model/preview.h"

#include "testsupport/packdoubles.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

using namespace model;

namespace {

TEST(PreviewTest, UnpacksCopiesLinesAndLettersWithTheSourceOutline)
{
    Document doc{Syntax::point()};
    const int page = doc.activePageId();
    const int box = doc.drawRectangle(page, 1, 1, 3, 2);
    const int line = doc.drawLine(page, 0, 0, 1, 1);
    const int steps = doc.undoStack()->count();

    // The arguments are page, source, packed copies, packed lines, letters and packed places, and
    // page 0 resolves to the active page. Copies take three doubles each, so six doubles make two
    // copies, and copies[3] is the second copy's first value, -6. The source box from (1, 1) to
    // (3, 2) gives width 2, height 1 and a local pin x of 1.
    const Preview p = makePreview(doc, 0, box, packDoubles({4, 5, 0.5, -6, 7, -1}), {}, {}, {});
    EXPECT_EQ(p.pageId, page);
    EXPECT_EQ(p.copyCount(), 2);
    EXPECT_EQ(p.copies[3], -6.0);
    EXPECT_EQ(p.width, 2.0);
    EXPECT_EQ(p.height, 1.0);
    EXPECT_EQ(p.locPinX, 1.0);

    // A line source takes lines of four doubles each, so four doubles make one line.
    const Preview l = makePreview(doc, page, line, {}, packDoubles({0, 0, 2, 2}), {}, {});
    EXPECT_EQ(l.lineCount(), 1);
    // Letters need no source.
    const Preview t = makePreview(doc, 0, 0, {}, {}, {QStringLiteral("Ж"), QStringLiteral("😀")},
                                  packDoubles({1, 1, 0, 0.2, 2, 2, 1, 0.2}));
    EXPECT_EQ(t.letterCount(), 2);
    EXPECT_EQ(t.count(), 2);
    // Nothing of it is in the drawing.
    EXPECT_EQ(doc.undoStack()->count(), steps);
    EXPECT_EQ(doc.page(page).count(), 2);
}

TEST(PreviewTest, RefusesWhatDoesNotFit)
{
    Document doc{Syntax::point()};
    const int page = doc.activePageId();
    const int box = doc.drawRectangle(page, 1, 1, 3, 2);
    const int line = doc.drawLine(page, 0, 0, 1, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QByteArray one = packDoubles({1, 1, 0});
    // The rows cover packing faults: copies not a multiple of three doubles, lines not a multiple
    // of four, and 24 bytes plus one, which is not a multiple of 8. They also cover numbers that
    // are not finite or pass a cell's range, letters and places that do not pair, a 17-character
    // letter, copies of a line and lines of a 2-D shape. Source 0 is refused only when copies are
    // asked for, but a named source that is gone is refused even for letters alone.
    struct Case {
        const char* what;
        int page, source;
        QByteArray copies, lines;
        QStringList letters;
        QByteArray places;
        QString error;
    } cases[] = {
        {"copies not whole", 0, box, packDoubles({1, 1}), {}, {}, {}, err::BadArgument},
        {"stray byte", 0, box, one + QByteArray(1, 0), {}, {}, {}, err::BadArgument},
        {"lines not whole", 0, line, {}, packDoubles({1, 1, 1}), {}, {}, err::BadArgument},
        {"NaN", 0, box, packDoubles({1, nan, 0}), {}, {}, {}, err::BadArgument},
        {"infinity", 0, line, {}, packDoubles({1, 1, inf, 0}), {}, {}, err::BadArgument},
        {"beyond a cell's range", 0, box, packDoubles({2e12, 1, 0}), {}, {}, {}, err::BadArgument},
        {"letters without places", 0, 0, {}, {}, {QStringLiteral("a")}, {}, err::BadArgument},
        {"places without letters", 0, 0, {}, {}, {}, packDoubles({1, 1, 0, 1}), err::BadArgument},
        {"a letter too long", 0, 0, {}, {}, {QString(17, QLatin1Char('a'))}, packDoubles({1, 1, 0, 1}), err::BadArgument},
        {"copies of a line", 0, line, one, {}, {}, {}, err::BadArgument},
        {"lines of a 2-D shape", 0, box, {}, packDoubles({0, 0, 1, 1}), {}, {}, err::BadArgument},
        {"no source", 0, 0, one, {}, {}, {}, err::NoSuchShape},
        {"gone source", 0, 999, one, {}, {}, {}, err::NoSuchShape},
        {"named source gone, letters only", 0, 999, {}, {}, {}, {}, err::NoSuchShape},
        {"no such page", 77, box, one, {}, {}, {}, err::NoSuchPage},
    };
    for (const Case& c : cases) {
        // A call that returns counts as a failure; one that throws must carry the expected error
        // name.
        try {
            makePreview(doc, c.page, c.source, c.copies, c.lines, c.letters, c.places);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), c.error) << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(PreviewTest, RefusesMoreThanTheLimitInAll)
{
    Document doc{Syntax::point()};
    const int box = doc.drawRectangle(doc.activePageId(), 1, 1, 3, 2);
    // Just at the limit, split over copies and letters, then one more.
    const qsizetype letters = 10;
    // Zero bytes read as 0.0, which is a valid number. kMaxPreviewItems - 10 copies plus 10
    // letters is exactly the limit, so items from copies, lines and letters count together, and
    // one more letter with its place is refused.
    const QByteArray copies((kMaxPreviewItems - letters) * 3 * qsizetype(sizeof(double)), 0);
    const QStringList text(letters, QStringLiteral("a"));
    const QByteArray places(letters * 4 * qsizetype(sizeof(double)), 0);
    EXPECT_EQ(makePreview(doc, 0, box, copies, {}, text, places).count(), kMaxPreviewItems);
    try {
        makePreview(doc, 0, box, copies, {}, text + QStringList{QStringLiteral("b")},
                    places + QByteArray(4 * sizeof(double), 0));
        ADD_FAILURE() << "one item over the limit accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.name(), err::BadArgument);
    }
}

// A memory file holding `bytes`, sealed with `seals`; closed with the test.
struct MemoryFile {
    // Stays -1 if memfd_create fails.
    int fd = -1;
    // Creates a memfd with sealing allowed, fills it with write, then adds `seals`; a value of 0
    // leaves it unsealed. EXPECT is used because a constructor cannot return out of the test. The
    // write leaves the file offset at the end.
    MemoryFile(const QByteArray& bytes, int seals)
    {
        fd = ::memfd_create("preview-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        if (seals) {
            EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
        }
    }
    // Closes the descriptor when the owning scope ends.
    ~MemoryFile() { ::close(fd); }
};
// Forbids shrinking, growing and writing. F_SEAL_SEAL, added in one test, also forbids changing
// the seals, and the line file shows it is not required.
constexpr int kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

TEST(PreviewTest, SharedMemoryFileGivesWhatTheBytesGive)
{
    Document doc{Syntax::point()};
    const int page = doc.activePageId();
    const int box = doc.drawRectangle(page, 1, 1, 3, 2);
    const QByteArray copies = packDoubles({4, 5, 0.5, -6, 7, -1});
    const QByteArray places = packDoubles({1, 1, 0, 0.2});
    const QStringList letters{QStringLiteral("Ж")};
    // The file holds the two copies followed by the letter's place. The arguments after the
    // descriptor are the copy count 2, the line count 0 and the letters.
    const MemoryFile file(copies + places, kAllSeals | F_SEAL_SEAL);
    const Preview shared = makePreviewShared(doc, 0, box, file.fd, 2, 0, letters);
    const Preview bytes = makePreview(doc, 0, box, copies, {}, letters, places);
    EXPECT_EQ(shared.copies, bytes.copies);
    EXPECT_EQ(shared.letterPlaces, bytes.letterPlaces);
    EXPECT_EQ(shared.letters, bytes.letters);
    EXPECT_EQ(shared.width, bytes.width);
    EXPECT_EQ(shared.pageId, page);
    // Mapped, not read: the file's offset is not moved, so the same file reads again.
    EXPECT_EQ(makePreviewShared(doc, 0, box, file.fd, 2, 0, letters).copies, bytes.copies);
    // Lines come after the copies.
    const int line = doc.drawLine(page, 0, 0, 1, 1);
    const MemoryFile lineFile(packDoubles({0, 0, 2, 2}), kAllSeals);
    // Here there are no copies and one line, so the file holds four doubles.
    EXPECT_EQ(makePreviewShared(doc, 0, line, lineFile.fd, 0, 1, {}).lines, (std::vector<double>{0, 0, 2, 2}));

    // The numbers stay readable after the client's descriptor is gone, in every copy.
    Preview kept;
    {
        const MemoryFile gone(copies + places, kAllSeals);
        // The descriptor is closed at the end of this block, before the numbers are read back.
        kept = makePreviewShared(doc, 0, box, gone.fd, 2, 0, letters);
    }
    const Preview copy = kept;
    // Resetting the original after copying it must leave the copy's numbers intact.
    kept = Preview();
    EXPECT_EQ(copy.copies, bytes.copies);
    EXPECT_EQ(copy.letterPlaces, bytes.letterPlaces);
}

// A client may send any descriptor with any counts: each is refused by name before
// anything is shown, and nothing is read past what the counts take.
TEST(PreviewTest, SharedRefusesHostileDescriptors)
{
    Document doc{Syntax::point()};
    const int box = doc.drawRectangle(doc.activePageId(), 1, 1, 3, 2);
    const QByteArray two = packDoubles({4, 5, 0.5, -6, 7, -1});
    const MemoryFile good(two, kAllSeals);
    // Holds one double more than the six that two copies need.
    const MemoryFile longer(two + packDoubles({1}), kAllSeals);
    const MemoryFile unsealed(two, 0);
    const MemoryFile mayGrow(two, F_SEAL_SHRINK | F_SEAL_WRITE);
    const MemoryFile mayShrink(two, F_SEAL_GROW | F_SEAL_WRITE);
    const MemoryFile writable(two, F_SEAL_SHRINK | F_SEAL_GROW);
    const MemoryFile notFinite(packDoubles({4, 5, std::numeric_limits<double>::infinity()}), kAllSeals);
    const MemoryFile lateNaN(packDoubles({4, 5, 0.5, 1, 1, 0, std::nan("")}), kAllSeals);
    QTemporaryFile plain;
    ASSERT_TRUE(plain.open());
    plain.write(two);
    plain.flush();
    int pipeEnds[2];
    // Only the read end is kept: a descriptor that is open but is not a memory file.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[1]);
    // A duplicate closed at once gives a descriptor number that is no longer open.
    const int closed = ::dup(good.fd);
    ::close(closed);
    struct Case {
        const char* what;
        int fd;
        qint64 copies, lines;
        const char* says;
    };
    // Byte counts follow three doubles per copy and four per line, 8 bytes each. Two copies need
    // 48, so 56 bytes fail; three copies need 72; two copies and a line need 80. Counts are
    // checked as a sum against kMaxPreviewItems. In lateNaN one copy takes 4, 5 and 0.5, and the
    // NaN is the line's fourth number, named "number 3", counting from zero.
    const Case cases[] = {
        {"more bytes than counted", longer.fd, 2, 0, "not the 48"},
        {"fewer bytes than counted", good.fd, 3, 0, "not the 72"},
        {"lines counted where copies are", good.fd, 2, 1, "not the 80"},
        {"unsealed", unsealed.fd, 2, 0, "sealed"},
        {"may grow", mayGrow.fd, 2, 0, "sealed"},
        {"may shrink", mayShrink.fd, 2, 0, "sealed"},
        {"may be written", writable.fd, 2, 0, "sealed"},
        {"a plain file", int(plain.handle()), 2, 0, "sealed"},
        {"a pipe", pipeEnds[0], 2, 0, "not a memory file"},
        {"a closed descriptor", closed, 2, 0, "not open"},
        {"no descriptor", -1, 2, 0, "no file descriptor"},
        {"negative count", good.fd, -1, 0, "counts"},
        {"count past the limit", good.fd, kMaxPreviewItems + 1, 0, "counts"},
        {"counts past the limit together", good.fd, kMaxPreviewItems, 1, "counts"},
        {"a number not finite", notFinite.fd, 1, 0, "not finite"},
        {"a number not finite after the copies", lateNaN.fd, 1, 1, "number 3 of lines"},
    };
    for (const Case& c : cases) {
        try {
            makePreviewShared(doc, 0, box, c.fd, c.copies, c.lines, {});
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), err::BadArgument) << c.what;
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << c.what << ": " << e.message().toStdString();
        }
    }
    ::close(pipeEnds[0]);
}

} // namespace
