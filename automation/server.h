#pragma once
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace model { class Document; struct Preview; }

// Publishes a document's object model on D-Bus (interface org.chertezh.Host1, declared
// in org.chertezh.Host1.xml) under the well-known name org.chertezh.Host at
// /org/chertezh/Host. Failures come back as named errors "org.chertezh.Host1.Error.<Name>".
class AutomationServer : public QObject {
    Q_OBJECT
public:
    explicit AutomationServer(model::Document& document, QObject* parent = nullptr);
    ~AutomationServer() override;

    // Registers object and service name. Returns false with a description when the
    // name is taken (another host runs) or the bus is unreachable.
    bool registerOn(QDBusConnection connection, const QString& service, QString* error);

    // File operations are the host program's; it installs them here. Each throws
    // model::Error on failure.
    std::function<void(const QString& path)> openFile;
    std::function<void(const QString& path)> saveFile;
    // Writes the page with this ID (an existing one) to the absolute `path`, in the
    // format its suffix names.
    std::function<void(int pageId, const QString& path)> exportPage;

    // The host window's part, installed by the host program; without them WindowId
    // answers 0 and the pick hint shows nowhere.
    std::function<quint64()> windowId;
    std::function<void(int secondsLeft)> showPickHint;
    std::function<void()> clearPickHint;
    // The construction preview, installed by the host program; without them SetPreview
    // is checked and then shows nowhere.
    std::function<void(std::shared_ptr<const model::Preview> preview)> showPreview;
    std::function<void()> clearPreview;

    // Crash recovery, installed by the host program: the record of a stopped host this
    // one offers (false: none), and taking (true) or discarding (false) it. Without
    // them no record is ever offered.
    std::function<bool(QString& file, qint64& changedAt, bool& fileChangedOnDisk)> recoveryOffer;
    std::function<void(bool recover)> resolveRecovery;

private:
    struct Private;
    Private* d;
};
