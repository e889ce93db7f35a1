#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>



// The add-on's own name on the session bus, one per host (chz::addonServiceName of the
// host's name), with one method, Raise: a host brings the running add-on forward
// through it instead of starting another one.
class AddonService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.chertezh.Massiv1")
public:
    AddonService(const QDBusConnection& bus, const QString& hostService);
    ~AddonService() override;

    enum class Claim {
        Ours,    // this process has the name now
        Running, // another add-on of this host has it
        NoBus,   // no bus, or it refused: the add-on runs without the name
    };
    Claim claim();
    // Asks the add-on that has the name to come forward; false when it did not answer.
    bool raiseOther() const;

    // The window Raise brings forward.
    void setWindow(QWidget* window) { window_ = window; }

public slots:
    Q_SCRIPTABLE void Raise();

private:
    QDBusConnection bus_;
    QString name_;
    bool registered_ = false;
    QPointer<QWidget> window_;
};
