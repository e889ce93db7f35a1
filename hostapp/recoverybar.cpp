/*
 * RecoveryBar is a hidden strip that describes a recovery record and only emits signals from its
 * Recover and Discard buttons. HostRecovery ties a RecoveryRecorder to the main window's file path
 * and store events, puts the bar at the top of the central widget, and holds at most one claimed
 * record, the one offered at start. Recovering by the button, by --recover or over the automation
 * bus goes through apply(), which loads the record into the document, adopts its file path, marks
 * the document unsaved and passes the claimed record to the recorder. Discarding drops the claim
 * and hides the bar.
 */
#include "recoverybar.h"

#include "automation/server.h"
#include "mainwindow.h"
#include "model/document.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>

RecoveryBar::RecoveryBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("recoveryBar"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#recoveryBar { background: #fff4c8; border: 1px solid #d8b840; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    recover_ = new QPushButton(tr("&Recover"), this);
    discard_ = new QPushButton(tr("&Discard"), this);
    layout->addWidget(label_, 1);
    layout->addWidget(recover_);
    layout->addWidget(discard_);
    connect(recover_, &QPushButton::clicked, this, &RecoveryBar::recoverClicked);
    connect(discard_, &QPushButton::clicked, this, &RecoveryBar::discardClicked);
    hide();
}

void RecoveryBar::offer(const model::RecoveryInfo& info)
{
    // changedAt is read as milliseconds since the epoch and shown in the locale's short date and
    // time format.
    const QString when = QLocale().toString(QDateTime::fromMSecsSinceEpoch(info.changedAt), QLocale::ShortFormat);
    const QString name = info.file.isEmpty() ? tr("an untitled drawing") : QDir::toNativeSeparators(info.file);
    QString text = tr("This drawing was not saved when the host stopped: %1, last changed %2.").arg(name, when);
    // Damage replaces the whole message and disables Recover below; the on-disk warning is added
    // only to an undamaged record.
    if (!info.damage.isEmpty())
        text = tr("A drawing was not saved when the host stopped, but its recovery record cannot be used: %1")
                   .arg(info.damage);
    else if (info.fileChangedOnDisk())
        text += QLatin1Char(' ') + tr("Warning: the file has changed on disk since; Recover brings back the drawing "
                                      "as it was in the host, and saving it replaces the file.");
    label_->setText(text);
    recover_->setEnabled(info.damage.isEmpty());
    show();
}

void RecoveryBar::showFailure(const QString& message)
{
    label_->setText(message);
    // Discard stays enabled, so the person can still give up the record.
    recover_->setEnabled(false);
    show();
}

QString RecoveryBar::text() const { return label_->text(); }

// --- the host's recovery ----------------------------------------------------

HostRecovery::HostRecovery(model::Document& document, MainWindow& window, const QString& folder)
    : QObject(&window), doc_(document), window_(window), folder_(folder),
      recorder_(std::make_unique<model::RecoveryRecorder>(document, folder))
{
    // The recorder asks for the path whenever it needs it, so it follows the file the window
    // currently has.
    recorder_->filePath = [this] { return window_.filePath(); };
    connect(&window_, &MainWindow::fileStored, recorder_.get(), &model::RecoveryRecorder::fileStored);
    connect(recorder_.get(), &model::RecoveryRecorder::writeFailed, &window_,
            [this](const QString& message) { window_.statusBar()->showMessage(message, 10000); });
    bar_ = new RecoveryBar(window_.centralWidget());
    // The bar goes into the layout only if the central widget uses a box layout; otherwise it is
    // just a child of that widget.
    if (auto* layout = qobject_cast<QBoxLayout*>(window_.centralWidget()->layout()))
        layout->insertWidget(0, bar_);
    connect(bar_, &RecoveryBar::recoverClicked, this, &HostRecovery::onRecoverClicked);
    connect(bar_, &RecoveryBar::discardClicked, this, &HostRecovery::discard);
}

HostRecovery::~HostRecovery() = default;

void HostRecovery::offer(const QString& file)
{
    const QString absolute = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    // The third argument is true exactly when no file was given, whereas recoverNow passes false
    // for the same empty path. A new claim replaces any earlier one.
    claimed_ = model::ClaimedRecord::claimNewest(folder_, absolute, absolute.isEmpty());
    if (claimed_)
        bar_->offer(claimed_->info());
}

void HostRecovery::recoverNow(const QString& file)
{
    const QString absolute = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    auto record = model::ClaimedRecord::claimNewest(folder_, absolute, false);
    if (!record)
        throw model::Error(model::err::File,
                           absolute.isEmpty() ? tr("No recovery record of an untitled drawing was found.")
                                              : tr("No recovery record of \"%1\" was found.").arg(absolute));
    apply(std::move(record));
}

void HostRecovery::apply(std::unique_ptr<model::ClaimedRecord> record)
{
    const model::RecoveryInfo info = record->info();
    if (!info.damage.isEmpty())
        throw model::Error(model::err::File, info.damage);
    // Runs before the load, so a refusal here leaves the document as it was.
    doc_.checkNoUndoScope(tr("Recover"));
    model::Recovery::load(doc_, info.record);
    window_.adoptFilePath(info.file);
    // The new record keeps what the old one knew of the file, so its warning stays.
    recorder_->setFileBase(info.file, info.fileSize, info.fileModified);
    doc_.markUnsaved();
    // From here on, the recorder owns the claimed record.
    recorder_->replaces(std::move(record));
    window_.statusBar()->showMessage(tr("Recovered the drawing; it is not saved yet."), 8000);
}

void HostRecovery::recover()
{
    if (!claimed_)
        throw model::Error(model::err::File, tr("No recovery record is offered."));
    apply(std::move(claimed_));
    // Reached only if apply returned; a throw skips the hide, and onRecoverClicked puts the reason
    // in the bar instead.
    bar_->hide();
}

void HostRecovery::onRecoverClicked()
{
    if (!claimed_)
        return;
    // Unsaved work is asked about first. Save must succeed; Discard marks the document saved so
    // the changes are given up; any other answer leaves the offer in place.
    if (doc_.isModified()) {
        const QString name = window_.filePath().isEmpty() ? tr("the new drawing") : QFileInfo(window_.filePath()).fileName();
        switch (window_.askSaveChanges(tr("Save the changes to %1?").arg(name))) {
        case QMessageBox::Save:
            if (!window_.fileSave())
                return;
            break;
        case QMessageBox::Discard:
            doc_.markSaved(); // the person gave them up for the recovered drawing
            break;
        default:
            return;
        }
    }
    try {
        recover();
    } catch (const model::Error& e) {
        bar_->showFailure(e.message());
    }
}

void HostRecovery::discard()
{
    // The bar hides whether or not a record was claimed.
    if (claimed_)
        claimed_->discard();
    claimed_.reset();
    bar_->hide();
}

void HostRecovery::serve(AutomationServer& server)
{
    // Fills the out-parameters from the current offer, or returns false when nothing is offered.
    server.recoveryOffer = [this](QString& file, qint64& changedAt, bool& changedOnDisk) {
        const model::RecoveryInfo* info = offered();
        if (!info)
            return false;
        file = info->file;
        changedAt = info->changedAt;
        changedOnDisk = info->fileChangedOnDisk();
        return true;
    };
    // With nothing offered this throws, so the bus client gets an error instead of a silent no-op.
    server.resolveRecovery = [this](bool recoverIt) {
        if (!claimed_)
            throw model::Error(model::err::File, tr("No recovery record is offered."));
        if (recoverIt)
            recover();
        else
            discard();
    };
}
