#include "textarc.h"

#include <cmath>
#include <optional>

namespace builders {

namespace {
const QChar kSpace = QLatin1Char(' ');
}

TextArcResult buildTextArc(BuildEnv& env, const TextArcInput& in)
{
    TextArcResult result;
    if (env.journal)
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
            if (hostIsGone(e.name()) || hostNotAnswering(e.name())) { // not the pick's fault: keep it, say what happened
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
    const double degToRad = Pi15 / 180;

    // What the letter shape at UTF-16 position k shows; empty: no shape there (a
    // space, or the second half of a character beyond 16 bits, which its first half
    // shows whole).
    auto letterAt = [&in](qsizetype k) -> QString {
        const QChar c = in.text.at(k);
        if (c == kSpace)
            return {};
        if (c.isLowSurrogate() && k > 0 && in.text.at(k - 1).isHighSurrogate())
            return {};
        if (c.isHighSurrogate() && k + 1 < in.text.size() && in.text.at(k + 1).isLowSurrogate())
            return in.text.mid(k, 2);
        return QString(c);
    };
    const QString first = letterAt(0);
    qint64 shapes = first.isEmpty() ? 0 : 1;
    for (qsizetype k = 1; k < letters; ++k)
        shapes += letterAt(k).isEmpty() ? 0 : 1;

    const BuildResult built = runConstruction(env, QStringLiteral("Текст по дуге"), [&](Copier& copier) {
        const host::Page page = env.app.PageByID(copier.page());
        // The first character: the template every other letter is copied from. Its
        // look is set step by step; a step the host refuses is skipped, and reported
        // once the text is laid out.
        const double theta0 = degToRad * startAngle;
        const double dy0 = std::sin(theta0) * radius;
        const double dx0 = std::cos(theta0) * radius;
        // A host with text shapes makes the letter one, centred there and as large as
        // its text; ours sizes a rectangle by formulas.
        const bool textShape = env.app.link().drawsTextShapes();
        const QString firstText = first.isEmpty() ? QString(kSpace) : first;
        const host::Shape templ = textShape ? page.DrawText(checked(centreX + dx0), checked(centreY + dy0), firstText)
                                            : page.DrawRectangle(0, 0, 1, 1);
        std::optional<host::HostError> templateFailure;
        {
            host::ContinueOnErrors tolerant(env.app.link());
            if (!textShape) {
                templ.setFillStyle(QStringLiteral("Text Only"));
                templ.setLineStyle(QStringLiteral("Text Only"));
                for (const char* margin : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
                    templ.Cells(QLatin1String(margin)).setFormula(QStringLiteral("0"));
                templ.setText(firstText);
                templ.Cells(QStringLiteral("Width")).setFormula(QStringLiteral("GUARD(Char.Size)"));
                templ.Cells(QStringLiteral("Height")).setFormula(QStringLiteral("GUARD(Char.Size)"));
                templ.Cells(QStringLiteral("Para.HorzAlign")).setFormula(QStringLiteral("1"));
                templ.Cells(QStringLiteral("VerticalAlign")).setFormula(QStringLiteral("1"));
                templ.Cells(QStringLiteral("PinX")).setResultIU(checked(centreX + dx0));
                templ.Cells(QStringLiteral("PinY")).setResultIU(checked(centreY + dy0));
            }
            templ.Cells(QStringLiteral("Angle")).setFormula(numberText(degToRad * (startAngle - 90), env.decimal));
            env.app.flush();
            if (const host::CallHandle f = tolerant.firstFailure())
                templateFailure.emplace(f->errorName, f->errorMessage, f->operation);
        }
        if (!first.isEmpty())
            copier.record(templ);
        const QString templateName = templ.Name();

        try {
            double angleOffset = increment;
            for (qsizetype k = 1; k < letters; ++k) {
                const QString letter = letterAt(k);
                if (!letter.isEmpty()) {
                    const double theta = degToRad * (startAngle - angleOffset);
                    const double dy = std::sin(theta) * radius;
                    const double dx = std::cos(theta) * radius;
                    const host::Shape copy = copier.duplicate(templateName);
                    copier.force(copy, QStringLiteral("PinX"), centreX + dx);
                    copier.force(copy, QStringLiteral("PinY"), centreY + dy);
                    copier.force(copy, QStringLiteral("Angle"), degToRad * (startAngle - angleOffset - 90));
                    copy.setText(letter);
                    copier.finishCopy(copy);
                }
                // The offset grows by addition over empty places too.
                angleOffset = angleOffset + increment;
            }
        } catch (...) {
            // Stopped: a template that holds a space must not stay behind either.
            if (first.isEmpty())
                templ.Delete(host::OnError::Continue);
            throw;
        }
        // A template that holds a space was only the source of the copies.
        if (first.isEmpty())
            templ.Delete();
        if (templateFailure)
            throw *templateFailure;
    }, shapes);

    static_cast<BuildResult&>(result) = built;
    return result;
}

} // namespace builders
