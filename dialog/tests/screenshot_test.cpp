/*
 * Switches the dialog's MultiPage1 through its three pages and saves a grab of each under a fixed
 * file name, so the folder always holds the same three pictures.
 */
#include "dialog/tavrin.h"
#include "dialog/tests/controls.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

// Writes one picture of each page when MASSIV_SCREENSHOT_DIR names a folder.
TEST(DialogScreenshots, OnePicturePerPage)
{
    const QString dir = qEnvironmentVariable("MASSIV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set MASSIV_SCREENSHOT_DIR to write the pictures";
    ASSERT_TRUE(QDir().mkpath(dir));
    Tavrin dialog;
    // The names follow the page indices 0, 1 and 2, so adding a page needs a name here and a
    // larger loop bound.
    const char* names[] = {"dialog-cyrkle.png", "dialog-rectangl.png", "dialog-text.png"};
    for (int page = 0; page < 3; ++page) {
        ui(dialog).MultiPage1->setCurrentIndex(page);
        const QPixmap picture = dialog.grab();
        // A size mismatch stops the test before any later page is written.
        ASSERT_EQ(picture.size(), dialog.size());
        EXPECT_TRUE(picture.save(QDir(dir).filePath(QString::fromLatin1(names[page])), "PNG"));
    }
}
