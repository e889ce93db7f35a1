#pragma once
#include <QCoreApplication>
#include <QString>
#include <exception>

namespace model {

// A refused operation. `name` is a short stable error name (it becomes the tail of
// the D-Bus error name, e.g. "NoSuchShape"); `message` is for people.
class Error : public std::exception {
public:
    Error(QString name, QString message) : name_(std::move(name)), message_(std::move(message)),
        utf8_(message_.toUtf8()) {}
    const QString& name() const { return name_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString name_;
    QString message_;
    QByteArray utf8_;
};

// The model's texts for people, translated in the host's .ts files (context "model"):
// Messages::tr("...").
struct Messages {
    Q_DECLARE_TR_FUNCTIONS(model)
};

// Error names used across the host.
namespace err {
inline const QString NoSuchShape = QStringLiteral("NoSuchShape");
inline const QString NoSuchPage = QStringLiteral("NoSuchPage");
inline const QString PageChanged = QStringLiteral("PageChanged");
inline const QString DocumentChanged = QStringLiteral("DocumentChanged");
inline const QString NoSuchCell = QStringLiteral("NoSuchCell");
inline const QString NoSuchStyle = QStringLiteral("NoSuchStyle");
inline const QString CellGuarded = QStringLiteral("CellGuarded");
inline const QString BadFormula = QStringLiteral("BadFormula");
inline const QString CircularReference = QStringLiteral("CircularReference");
inline const QString BadValue = QStringLiteral("BadValue");
inline const QString EmptySelection = QStringLiteral("EmptySelection");
inline const QString BadArgument = QStringLiteral("BadArgument");
inline const QString UnknownOperation = QStringLiteral("UnknownOperation");
inline const QString UndoScope = QStringLiteral("UndoScope");
// Another client's undo scope is open: the call would join its undo step.
inline const QString Busy = QStringLiteral("Busy");
// The drawing holds as many shapes as the host is set to take.
inline const QString TooManyShapes = QStringLiteral("TooManyShapes");
inline const QString File = QStringLiteral("File");
inline const QString IdsExhausted = QStringLiteral("IdsExhausted");
// A group call on a shape that is no group, or groups nested deeper than the host takes.
inline const QString NotAGroup = QStringLiteral("NotAGroup");
inline const QString GroupDepth = QStringLiteral("GroupDepth");
// Path data or a stored outline that cannot be read.
inline const QString BadPath = QStringLiteral("BadPath");
} // namespace err

} // namespace model
