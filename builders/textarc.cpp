#include "textarc.h"

#include <cmath>

namespace builders {

namespace {
const QChar kSpace = QLatin1Char(' ');
}

TextArcResult buildTextArc(BuildEnv& env, const TextArcInput& in)
{
    TextArcResult result;
    env.journal->clear();
    const double radius = mmToInches(in.radiusMm);

    double centreX = 0, centreY = 0;
    if (in.centreName.isEmpty()) {
        result.centreLost = true;
    } else {
        try {
            const host::Shape centre = env.app.ActivePage().Shapes().Item(in.centreName);
            centreX = centre.Cells(QStringLiteral("PinX")).ResultIU();
            centreY = centre.Cells(QStringLiteral("PinY")).ResultIU();
        } catch (const host::HostError& e) {
            if (hostIsGone(e.name())) { // not the pick's fault: keep it, say what happened
                result.outcome = Outcome::Failed;
                result.failure = describeFailure(e);
                result.errorName = e.name();
                return result;
            }
            result.centreLost = true;
        }
    }
    // A letter count beyond 16 bits cannot be held: nothing is laid out.
    const qint16 letters = in.text.size() > 32767 ? 0 : static_cast<qint16>(in.text.size());
    const double arc = in.arcAngle;
    if (result.centreLost || letters < 2 || !(radius > 0))
        return result;

    double startAngle;
    if (!in.step)
        startAngle = arc / 2 + 90;
    else
        startAngle = arc * (letters - 1) / 2 + 90;
    const double increment = in.step ? arc : arc / (letters - 1);
    double angleOffset = increment;
    const double degToRad = Pi15 / 180;

    std::vector<host::Pending<int>> ids;
    QString firstFailure;
    QString firstErrorName;
    try {
        // Every letter goes to the page the build began on, addressed by its ID, so
        // neither a page switch nor a click in the host can redirect a write.
        const int pageId = env.app.ActivePage().ID();
        if (env.journalPage)
            *env.journalPage = pageId;
        const host::Page page = env.app.PageByID(pageId);
        env.app.BeginUndoScope(QStringLiteral("Текст по дуге"));
        host::ContinueOnErrors tolerant(env.app.link());

        auto number = [&](double v) { return numberText(v, env.decimal); };
        auto noteFailure = [&](const host::HostError& e) {
            if (firstFailure.isEmpty()) {
                firstFailure = describeFailure(e);
                firstErrorName = e.name();
            }
        };

        // The first character: the template every other letter is copied from.
        const QChar first = in.text.at(0);
        std::optional<host::Shape> templ;
        QString templateName;
        try {
            const double theta = degToRad * startAngle;
            const double dy = std::sin(theta) * radius;
            const double dx = std::cos(theta) * radius;
            templ = page.DrawRectangle(0, 0, 1, 1);
            templ->setFillStyle(QStringLiteral("Text Only"));
            templ->setLineStyle(QStringLiteral("Text Only"));
            for (const char* margin : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
                templ->Cells(QLatin1String(margin)).setFormula(QStringLiteral("0"));
            templ->setText(QString(first));
            templ->Cells(QStringLiteral("Width")).setFormula(QStringLiteral("GUARD(Char.Size)"));
            templ->Cells(QStringLiteral("Height")).setFormula(QStringLiteral("GUARD(Char.Size)"));
            templ->Cells(QStringLiteral("Para.HorzAlign")).setFormula(QStringLiteral("1"));
            templ->Cells(QStringLiteral("VerticalAlign")).setFormula(QStringLiteral("1"));
            templ->Cells(QStringLiteral("PinX")).setResultIU(checked(centreX + dx));
            templ->Cells(QStringLiteral("PinY")).setResultIU(checked(centreY + dy));
            templ->Cells(QStringLiteral("Angle")).setFormula(number(degToRad * (startAngle - 90)));
            if (first != kSpace)
                ids.push_back(templ->IDLater()); // the new shape, primary item of the selection
            templateName = templ->Name();
        } catch (const host::HostError& e) {
            noteFailure(e);
        } catch (const ArithmeticError& e) {
            if (firstFailure.isEmpty())
                firstFailure = describeFailure(e);
        }

        for (qsizetype k = 1; k < letters; ++k) {
            const QChar letter = in.text.at(k);
            if (letter != kSpace) {
                try {
                    const double theta = degToRad * (startAngle - angleOffset);
                    const double dy = std::sin(theta) * radius;
                    const double dx = std::cos(theta) * radius;
                    // Wait for the copy: a letter whose copy failed writes nothing.
                    const int copyId = page.Shapes().Item(templateName).Duplicate().get();
                    const host::Shape copy = page.Shapes().ItemFromID(copyId);
                    copy.Cells(QStringLiteral("PinX")).setFormulaForce(number(centreX + dx));
                    copy.Cells(QStringLiteral("PinY")).setFormulaForce(number(centreY + dy));
                    copy.Cells(QStringLiteral("Angle")).setFormulaForce(number(degToRad * (startAngle - angleOffset - 90)));
                    copy.setText(QString(letter));
                    ids.push_back(copy.IDLater());
                    env.app.ActiveWindow().DeselectAll();
                } catch (const host::HostError& e) {
                    noteFailure(e);
                } catch (const ArithmeticError& e) {
                    if (firstFailure.isEmpty())
                        firstFailure = describeFailure(e);
                }
            }
            // The offset grows by addition over spaces too.
            angleOffset = angleOffset + increment;
        }

        // A template that holds a space was only the source of the copies.
        if (first == kSpace && templ)
            templ->Delete();
        env.app.flush();
        if (firstFailure.isEmpty()) {
            if (const host::CallHandle failed = tolerant.firstFailure())
                noteFailure(host::HostError(failed->errorName, failed->errorMessage, failed->operation));
        }
    } catch (const host::HostError& e) {
        if (firstFailure.isEmpty()) {
            firstFailure = describeFailure(e);
            firstErrorName = e.name();
        }
    }

    try {
        env.app.EndUndoScope();
        env.app.flush();
    } catch (const host::HostError&) {
    }
    for (const host::Pending<int>& id : ids) {
        if (id.ready()) {
            appendToJournal(*env.journal, id.get());
            ++result.copies;
        }
    }
    if (!firstFailure.isEmpty()) {
        result.outcome = Outcome::Failed;
        result.failure = firstFailure + (result.copies > 0 ? keptCopiesNote() : QString());
        result.errorName = firstErrorName;
    }
    return result;
}

} // namespace builders
