/*
 * Asks yes/no questions through a replaceable asker; without one, a modal QMessageBox asks, with
 * No as the default.
 */
#include "messagebox.h"

#include <QMessageBox>

namespace msg {

namespace {
Asker& asker()
{
    static Asker a;
    return a;
}
} // namespace

bool ask(QWidget* parent, const QString& text, const QString& title)
{
    if (asker())
        return asker()(parent, text, title);
    // The title is passed as given, even when it is empty.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

Asker setAsker(Asker a) { return std::exchange(asker(), std::move(a)); }

} // namespace msg
