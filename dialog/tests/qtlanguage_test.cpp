// Qt's own texts in the add-on are Russian whatever the locale (this test also runs
// under ru_RU, see CMakeLists.txt; CI's own locale is C).
#include "dialog/messagebox.h"
#include "dialog/qtlanguage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The buttons of the add-on's real yes/no question, read while it is shown; answered "no".
QStringList questionButtons()
{
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            texts << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
            box->button(QMessageBox::No)->click();
            return;
        }
        ADD_FAILURE() << "no question shown";
    });
    EXPECT_FALSE(msg::ask(nullptr, QStringLiteral("Удалить?"), QStringLiteral("2-D массив")));
    return texts;
}

} // namespace

TEST(QtTexts, AddonStandardButtonsAreRussianUnderAnyLocale)
{
    EXPECT_EQ(questionButtons(), QStringList({QStringLiteral("&Yes"), QStringLiteral("&No")}))
        << "Qt's English before the translation is installed";
    {
        const std::unique_ptr<QTranslator> russian = dialog::installRussianQtTexts();
        ASSERT_TRUE(russian) << "qtbase_ru.qm missing (qt6-translations-l10n)";
        EXPECT_EQ(questionButtons(), QStringList({QStringLiteral("&Да"), QStringLiteral("&Нет")}));
        QMessageBox box(QMessageBox::NoIcon, {}, {}, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
    }
    // Gone with the translator: later tests see Qt's English again.
    EXPECT_EQ(questionButtons(), QStringList({QStringLiteral("&Yes"), QStringLiteral("&No")}));
}
