#pragma once
#include "model/recovery.h"

#include <QFrame>
#include <QObject>
#include <memory>

class AutomationServer;
class MainWindow;
class QLabel;
class QPushButton;
namespace model { class Document; }

// A bar over the canvas that offers a drawing the host did not save before it stopped:
// Recover or Discard, never a dialog (nothing waits for the person at start).
class RecoveryBar : public QFrame {
    Q_OBJECT
public:
    explicit RecoveryBar(QWidget* parent = nullptr);
    void offer(const model::RecoveryInfo& info);
    // A refused Recover: the reason stays in the bar, with Discard.
    void showFailure(const QString& message);
    QString text() const;
    QPushButton* recoverButton() const { return recover_; }
    QPushButton* discardButton() const { return discard_; }

signals:
    void recoverClicked();
    void discardClicked();

private:
    QLabel* label_;
    QPushButton* recover_;
    QPushButton* discard_;
};

// The host's crash recovery: the recorder of the window's drawing, and the offer of a
// stopped host's record at start (in the bar, and to automation clients).
class HostRecovery : public QObject {
    Q_OBJECT
public:
    HostRecovery(model::Document& document, MainWindow& window, const QString& folder = model::Recovery::defaultFolder());
    ~HostRecovery() override;

    model::RecoveryRecorder& recorder() { return *recorder_; }
    RecoveryBar* bar() const { return bar_; }

    // At start: offers the newest record of a stopped host for `file` (the drawing
    // opened at start; when empty, for any drawing) in the bar.
    void offer(const QString& file);
    // --recover: opens the newest record for `file` (empty: an untitled drawing) at
    // once. Throws model::Error(File) when there is none or it cannot be used.
    void recoverNow(const QString& file);
    const model::RecoveryInfo* offered() const { return claimed_ ? &claimed_->info() : nullptr; }
    // Resolves the offer (the bar's buttons; ResolveRecovery on the bus). Recover
    // throws model::Error when it cannot be used; the offer then stays.
    void recover();
    void discard();
    // Installs RecoveryOffer and ResolveRecovery on the bus.
    void serve(AutomationServer& server);

private:
    void apply(std::unique_ptr<model::ClaimedRecord> record);
    void onRecoverClicked();

    model::Document& doc_;
    MainWindow& window_;
    QString folder_;
    std::unique_ptr<model::RecoveryRecorder> recorder_;
    std::unique_ptr<model::ClaimedRecord> claimed_;
    RecoveryBar* bar_;
};
