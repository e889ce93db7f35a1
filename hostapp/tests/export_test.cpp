// The sheet as SVG, PDF and print; the names the save and export dialogs offer; Save
// of a drawing that cannot be written in place.
#include "hosttest.h"

#include "pageexport.h"
#include "testsupport/qtprint.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using hosttest::Window;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a test needs to know of a PDF: its pages' boxes, whether its cross-reference
// table points at its objects, and its page content unpacked.
struct Pdf {
    QList<QRectF> mediaBoxes;
    bool xrefTrue = false;
    QByteArray content;

    explicit Pdf(const QByteArray& data)
    {
        static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
        static const QRegularExpression box(
            QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]"));
        const QString text = QString::fromLatin1(data);
        int pages = 0;
        for (auto it = page.globalMatch(text); it.hasNext(); it.next())
            ++pages;
        for (auto it = box.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            mediaBoxes.append(QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                     QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
        }
        if (pages != mediaBoxes.size())
            mediaBoxes.clear();
        // Every object the table lists starts where it says.
        const qsizetype start = data.lastIndexOf("startxref");
        if (start >= 0) {
            const qsizetype xref = data.mid(start + 9).trimmed().split('\n').first().trimmed().toLongLong();
            if (data.mid(xref, 4) == "xref") {
                const QList<QByteArray> lines = data.mid(xref).split('\n');
                const int count = lines.size() > 1 ? lines[1].simplified().split(' ').value(1).toInt() : 0;
                int checked = 0;
                bool ok = count > 1 && lines.size() > count + 1;
                for (int object = 0; ok && object < count; ++object) {
                    const QList<QByteArray> entry = lines[object + 2].simplified().split(' ');
                    if (entry.value(2) != "n")
                        continue;
                    ok = data.mid(entry[0].toLongLong()).startsWith(QByteArray::number(object) + " 0 obj");
                    ++checked;
                }
                xrefTrue = ok && checked > 0;
            }
        }
        // Flate streams, unpacked (qUncompress wants the size up front).
        qsizetype from = 0;
        while ((from = data.indexOf("stream\n", from)) >= 0) {
            from += 7;
            const qsizetype end = data.indexOf("endstream", from);
            if (end < 0)
                break;
            QByteArray packed = data.mid(from, end - from);
            const quint32 guess = quint32(packed.size()) * 50 + 1024;
            packed.prepend(char(guess & 0xff)).prepend(char((guess >> 8) & 0xff))
                .prepend(char((guess >> 16) & 0xff)).prepend(char(guess >> 24));
            content += qUncompress(packed);
            from = end;
        }
    }
    // Path pieces drawn: lines and rectangles.
    int pathOps() const { return int(content.count(" l\n") + content.count(" re\n")); }
};

constexpr double kPointsPerMm = 72 / 25.4;

} // namespace

// 297 x 210 mm came out as 297.039 x 209.903 mm: the size went through whole points.
TEST(PageExport, SvgPageIsExactlyTheSheet)
{
    Window w;
    w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
    w.doc.drawRectangle(w.page(), 12, 9, 14, 11);   // reaches off the sheet: cut, not a larger page
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.svg"));
    w.window->exportSvg(path);

    QXmlStreamReader xml(readFile(path));
    ASSERT_TRUE(xml.readNextStartElement());
    ASSERT_EQ(xml.name(), QStringLiteral("svg"));
    const QXmlStreamAttributes a = xml.attributes();
    EXPECT_EQ(a.value(QStringLiteral("width")), QStringLiteral("297mm"));
    EXPECT_EQ(a.value(QStringLiteral("height")), QStringLiteral("210mm"));
    // One unit a point, as the drawing's own.
    EXPECT_EQ(a.value(QStringLiteral("viewBox")).toString().simplified(), QStringLiteral("0 0 841.8898 595.2756"));
    EXPECT_EQ(PageExport::sheetMm(), QSizeF(297, 210));
}

TEST(PageExport, PdfIsOnePageOfTheSheetInVectors)
{
    Window w;
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
    w.window->exportPdf(empty);
    for (int i = 0; i < 5; ++i)
        w.doc.drawRectangle(w.page(), 1 + i, 1, 1.5 + i, 2);
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    w.window->exportPdf(path);

    const QByteArray data = readFile(path);
    ASSERT_TRUE(data.startsWith("%PDF-"));
    const Pdf pdf(data);
    ASSERT_EQ(pdf.mediaBoxes.size(), 1);
    EXPECT_NEAR(pdf.mediaBoxes[0].width() / kPointsPerMm, 297.0, 1e-3);
    EXPECT_NEAR(pdf.mediaBoxes[0].height() / kPointsPerMm, 210.0, 1e-3);
    EXPECT_TRUE(pdf.xrefTrue);   // the box was put right without moving any object
    // The shapes are there as paths, not as a picture.
    EXPECT_GE(pdf.pathOps(), Pdf(readFile(empty)).pathOps() + 5);
    EXPECT_FALSE(pdf.content.contains("BI")) << "inline image";
    EXPECT_FALSE(data.contains("/Subtype /Image"));
}

// Print goes through the printer the dialog set up: here a PDF file, which shows the
// page count and paper. Cancelling the dialog prints nothing.
TEST(PageExport, PrintPutsTheSheetOnOnePage)
{
    Window w;
    w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    QString offeredName;
    QPageLayout::Orientation offeredOrientation = QPageLayout::Portrait;
    w.window->askPrinter = [&](QPrinter& printer) {
        offeredName = printer.docName();
        offeredOrientation = printer.pageLayout().orientation();
        return false;
    };
    EXPECT_FALSE(w.window->filePrint());
    EXPECT_EQ(offeredName, QStringLiteral("Page-1"));
    EXPECT_EQ(offeredOrientation, QPageLayout::Landscape);   // the sheet is A4 lying
    EXPECT_FALSE(QFile::exists(path));

    w.window->askPrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    };
    ASSERT_TRUE(w.window->filePrint());
    EXPECT_TRUE(w.errors.isEmpty());
    const Pdf pdf(readFile(path));
    ASSERT_EQ(pdf.mediaBoxes.size(), 1);
    // A4 landscape as the printer rounds it, in points.
    EXPECT_NEAR(pdf.mediaBoxes[0].width(), 842, 1);
    EXPECT_NEAR(pdf.mediaBoxes[0].height(), 595, 1);
    EXPECT_GE(pdf.pathOps(), 3);
}

// Export dialogs start at the drawing's folder and name with the export's suffix; a
// new drawing offers its page's name, made fit for a file name.
TEST(PageExport, DialogsOfferTheDrawingsNameAndFolder)
{
    Window w;
    QTemporaryDir dir;
    const struct {
        const char* what;
        QString page, file, suffix, expected;
    } cases[] = {
        {"new drawing", QStringLiteral("Page-1"), {}, QStringLiteral("svg"),
         QDir::home().filePath(QStringLiteral("Page-1.svg"))},
        {"page name with slashes", QStringLiteral("a/b\\c"), {}, QStringLiteral("png"),
         QDir::home().filePath(QStringLiteral("a_b_c.png"))},
        {"saved drawing", QStringLiteral("Page-1"), dir.filePath(QStringLiteral("plan.v2.chz")), QStringLiteral("pdf"),
         dir.filePath(QStringLiteral("plan.v2.pdf"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.window->newDocument();
        w.doc.renamePage(w.page(), c.page);
        if (!c.file.isEmpty())
            w.window->saveFile(c.file);
        EXPECT_EQ(w.window->suggestedPath(c.suffix), c.expected);
    }

    // The export commands offer it to the dialog, and write where the person chose.
    QStringList offered;
    w.window->askPath = [&](const QString&, const QString&, bool forSaving) {
        EXPECT_TRUE(forSaving);
        offered.append(w.window->offeredPath());
        return dir.filePath(QStringLiteral("chosen"));
    };
    EXPECT_TRUE(w.window->fileExportSvg());
    EXPECT_TRUE(w.window->fileExportPng());
    EXPECT_TRUE(w.window->fileExportPdf());
    EXPECT_EQ(offered, (QStringList{dir.filePath(QStringLiteral("plan.v2.svg")),
                                    dir.filePath(QStringLiteral("plan.v2.png")),
                                    dir.filePath(QStringLiteral("plan.v2.pdf"))}));
    for (const char* suffix : {"svg", "png", "pdf"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("chosen.") + QLatin1String(suffix)))) << suffix;
    EXPECT_TRUE(w.window->offeredPath().isEmpty());
    EXPECT_TRUE(w.errors.isEmpty());
}

// A drawing whose file cannot be written (opened so, or made so since) says it in the
// title and saves under another name instead of failing; the file stays as it was.
TEST(PageExport, ReadOnlyDrawingSavesAsAnotherFile)
{
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("locked.chz"));
    const QString copy = dir.filePath(QStringLiteral("copy.chz"));
    for (const bool lockedBeforeOpening : {true, false}) {
        SCOPED_TRACE(lockedBeforeOpening ? "opened read-only" : "made read-only while open");
        QFile::remove(original);
        QFile::remove(copy);
        Window w;
        w.window->saveFile(original);
        const QByteArray before = readFile(original);
        if (lockedBeforeOpening) {
            ASSERT_TRUE(QFile::setPermissions(original, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            w.window->loadFile(original);
            EXPECT_TRUE(w.window->isReadOnly());
            EXPECT_TRUE(w.window->windowTitle().contains(QStringLiteral("(read-only)")));
        } else {
            EXPECT_FALSE(w.window->isReadOnly());
            ASSERT_TRUE(QFile::setPermissions(original, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        w.doc.drawRectangle(w.page(), 1, 1, 2, 2);

        QStringList offered;
        w.window->askPath = [&](const QString&, const QString&, bool forSaving) {
            EXPECT_TRUE(forSaving);
            offered.append(w.window->offeredPath());
            return copy;
        };
        EXPECT_TRUE(w.window->fileSave());
        EXPECT_EQ(offered, QStringList{original});
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(readFile(original), before);
        EXPECT_EQ(w.window->filePath(), copy);
        EXPECT_FALSE(w.window->isReadOnly());
        EXPECT_FALSE(w.window->windowTitle().contains(QStringLiteral("(read-only)")));
        EXPECT_FALSE(w.window->isWindowModified());
        QFile::setPermissions(original, QFile::ReadOwner | QFile::WriteOwner);
    }
}
