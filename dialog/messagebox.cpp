/*
 * Shows OK-only message boxes and yes/no questions through replaceable function objects. Each call
 * first uses the one installed, and only when that is empty opens a modal QMessageBox.
 */
#include "messagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <utility>

namespace msg {
namespace {
Presenter& currentPresenter()
{
    // A function-local static, created on first use, so a presenter set before any message is
    // shown still takes effect.
    static Presenter presenter;
    return presenter;
}
Asker& currentAsker()
{
    static Asker asker;
    return asker;
}
} // namespace

void show(QWidget* parent, const QString& text, const QString& title)
{
    if (const Presenter& presenter = currentPresenter()) {
        presenter(parent, text, title);
        return;
    }
    // An empty title falls back to the application's display name.
    QMessageBox box(QMessageBox::NoIcon,
                    title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

Presenter setPresenter(Presenter presenter)
{
    return std::exchange(currentPresenter(), std::move(presenter));
}

bool ask(QWidget* parent, const QString& text, const QString& title)
{
    if (const Asker& asker = currentAsker())
        return asker(parent, text, title);
    // No is the default button, so Enter alone answers false.
    return QMessageBox::question(parent, title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

Asker setAsker(Asker asker)
{
    return std::exchange(currentAsker(), std::move(asker));
}
} // namespace msg
