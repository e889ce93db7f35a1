// The host's language: Russian texts from its translation under a Russian locale,
// with Qt's own texts in the same language; English otherwise; chosen from the
// environment at start-up.
#include "language.h"
#include "mainwindow.h"
#include "model/document.h"
#include "model/fileformat.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

QStringList menuTitles(const MainWindow& window)
{
    QStringList titles;
    for (const QAction* action : window.menuBar()->actions())
        titles << action->text();
    return titles;
}

QMenu* menuTitled(const MainWindow& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

bool hasCyrillic(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// The real save prompt's buttons, read while it is shown; it is then cancelled.
QStringList savePromptButtons(MainWindow& window)
{
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                box = b;
        if (!box) {
            ADD_FAILURE() << "no save prompt shown";
            return;
        }
        for (auto which : {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel})
            texts << box->button(which)->text();
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(window.askSaveChanges(QStringLiteral("?")), QMessageBox::Cancel);
    return texts;
}

} // namespace

TEST(HostLanguage, RussianLocaleTranslatesTheWindowAndQtsOwnTexts)
{
    const HostLanguage language(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_TRUE(language.language().startsWith(QLatin1String("ru"))) << qPrintable(language.language());
    EXPECT_TRUE(language.hasQtTexts()) << "qtbase_ru.qm missing (qt6-translations-l10n)";

    model::Document doc;
    MainWindow window(doc);
    const QStringList titles = menuTitles(window);
    for (const char* title : {"&Файл", "&Правка", "Ф&ормат", "&Вид", "&Инструменты", "&Страница", "&Дополнения"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title << " not in " << qPrintable(titles.join(' '));
    // Every entry of every menu, not only the few named here (file names aside).
    for (QAction* top : window.menuBar()->actions()) {
        for (const QAction* action : top->menu()->actions()) {
            if (!action->isSeparator() && !action->text().contains(QLatin1String(".chz"))) {
                EXPECT_TRUE(hasCyrillic(action->text())) << "untranslated: " << qPrintable(action->text());
            }
        }
    }
    QMenu* file = menuTitled(window, QStringLiteral("&Файл"));
    ASSERT_TRUE(file);
    QStringList fileEntries;
    for (const QAction* action : file->actions())
        fileEntries << action->text();
    EXPECT_TRUE(fileEntries.contains(QStringLiteral("Сохранить &как…"))) << qPrintable(fileEntries.join(' '));

    // The model's undo names follow the Edit menu's "Отменить".
    QMenu* edit = menuTitled(window, QStringLiteral("&Правка"));
    ASSERT_TRUE(edit);
    doc.drawRectangle(doc.activePageId(), 1, 1, 2, 2);
    EXPECT_EQ(edit->actions().first()->text(), QStringLiteral("&Отменить рисование прямоугольника"));

    // The model's refusals that the window shows, in the same language.
    const int page = doc.activePageId();
    const int shape = doc.selection().value(0);
    const struct {
        std::function<void()> call;
        const char* expected;
    } refusals[] = {
        {[&] { doc.renamePage(page, QStringLiteral(" ")); }, "имя страницы не может быть пустым"},
        {[&] { doc.setFormula(page, shape, QStringLiteral("Width"), QStringLiteral("1+"), false); },
         "ячейка Width: неожиданный конец формулы в позиции 3"},
        {[&] { doc.setFormula(page, shape, QStringLiteral("Width"), QStringLiteral("Height"), false);
               doc.setFormula(page, shape, QStringLiteral("Height"), QStringLiteral("Width"), false); },
         "ячейка Height: циклическая ссылка"},
        {[&] { model::FileFormat::load(doc, QStringLiteral("/nonexistent/x.chz")); }, "Не удаётся открыть «/nonexistent/x.chz»"},
    };
    for (const auto& r : refusals) {
        try {
            r.call();
            ADD_FAILURE() << "not refused: " << r.expected;
        } catch (const model::Error& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(r.expected))) << qPrintable(e.message());
        }
    }

    // Qt's standard buttons, and the prompt that names its Discard button itself.
    QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Сохранить"));
    EXPECT_EQ(savePromptButtons(window),
              QStringList({QStringLiteral("Сохранить"), QStringLiteral("&Не сохранять"), QStringLiteral("Отмена")}));
}

// Without a translation for the language the host and Qt's dialogs both stay English
// (German: Qt has its own German texts, which must not mix into an English host).
TEST(HostLanguage, OtherLocalesStayEnglish)
{
    for (const char* name : {"C", "en_US", "de_DE"}) {
        SCOPED_TRACE(name);
        const HostLanguage language{QLocale(QString::fromLatin1(name))};
        EXPECT_TRUE(language.language().isEmpty());
        EXPECT_FALSE(language.hasQtTexts());
        model::Document doc;
        MainWindow window(doc);
        EXPECT_EQ(menuTitles(window).value(0), QStringLiteral("&File"));
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(savePromptButtons(window).value(1), QStringLiteral("Do&n't save"));
    }
}

// The program reads its language from the environment at start-up, as desktop
// programs do: its --help (its own texts and Qt's) shows which one it chose. No
// glibc ru_RU locale is needed for this.
TEST(HostLanguage, ProgramFollowsTheEnvironment)
{
    const struct {
        QStringList env;
        const char* expected;
    } cases[] = {
        {{QStringLiteral("LANG=ru_RU.UTF-8")}, "Параметры:\n"},
        {{QStringLiteral("LC_ALL=ru_RU.UTF-8")}, "Параметры:\n"},
        {{QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_MESSAGES=ru_RU.UTF-8")}, "Параметры:\n"},
        {{QStringLiteral("LANG=C")}, "Options:\n"},
        {{QStringLiteral("LANG=de_DE.UTF-8")}, "Options:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.env.join(' ')));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        for (const QString& setting : c.env)
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CHZ_HOST_BINARY), {QStringLiteral("--help")});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.expected))) << qPrintable(out);
        const bool russian = hasCyrillic(QString::fromUtf8(c.expected));
        EXPECT_EQ(out.contains(QStringLiteral("Рисунок (.chz), который нужно открыть.")), russian) << qPrintable(out);
        EXPECT_EQ(out.contains(QStringLiteral("Drawing (.chz) to open.")), !russian) << qPrintable(out);
    }
}
