#include "messagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <utility>

namespace msg {
namespace {
Presenter& currentPresenter()
{
    static Presenter presenter;
    return presenter;
}
} // namespace

void show(QWidget* parent, const QString& text, const QString& title)
{
    if (const Presenter& presenter = currentPresenter()) {
        presenter(parent, text, title);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon,
                    title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

Presenter setPresenter(Presenter presenter)
{
    return std::exchange(currentPresenter(), std::move(presenter));
}
} // namespace msg
