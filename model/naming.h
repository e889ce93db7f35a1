#pragma once
#include <QString>

namespace model {

// Names of copies, by duplicate and by paste: "Box" and "Box.7" give "Box.<new ID>";
// a default name ("Sheet", "Sheet.3") or one with nothing before its number gives an
// empty name, which the page then makes "Sheet.<new ID>".
class CopyNames {
public:
    QString copyOf(const QString& name, int newId);

private:
    // A construction copies one shape thousands of times: its base name is kept.
    QString lastName_, lastBase_;
};

} // namespace model
