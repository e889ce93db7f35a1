#pragma once
#include <QString>
#include <functional>

class QWidget;

// Message boxes with an OK button only. Tests replace the presenter to see what
// would be shown, headless and without blocking.
namespace msg {
using Presenter = std::function<void(QWidget* parent, const QString& text, const QString& title)>;
void show(QWidget* parent, const QString& text, const QString& title = {});
// Returns the previous presenter; an empty one restores the real message box.
Presenter setPresenter(Presenter presenter);
// A yes/no question; true for yes. Tests replace the asker.
using Asker = std::function<bool(QWidget* parent, const QString& text, const QString& title)>;
bool ask(QWidget* parent, const QString& text, const QString& title = {});
Asker setAsker(Asker asker);
} // namespace msg
