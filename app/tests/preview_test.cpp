// The dialog's construction preview: sent to the host after each change the person
// makes on the page in front, taken away when it cannot be made, and exactly what
// «Старт» then makes.
#include "addon_fixture.h"
#include "builders/common.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>
#include <QtEndian>
#include <bit>

namespace {

// The host link the add-on attaches to, keeping the preview calls it sees (the host
// in this process has no window to show them in).
class PreviewSpy : public host::Link {
public:
    explicit PreviewSpy(std::shared_ptr<host::Link> inner) : inner_(std::move(inner))
    {
        connect(inner_.get(), &host::Link::shapesChanged, this, &host::Link::shapesChanged);
    }
    host::CallHandle call(const QString& op, QVariantList args, host::OnError onError) override
    {
        if (op == QLatin1String("SetPreview") || op == QLatin1String("ClearPreview")) {
            calls.append({op, args});
            auto done = std::make_shared<host::CallState>();
            done->status = host::CallState::Done;
            return done;
        }
        if (onCall)
            onCall(op);
        return inner_->call(op, std::move(args), onError);
    }
    void flush() override { inner_->flush(); }

    QList<QPair<QString, QVariantList>> calls;
    std::function<void(const QString&)> onCall; // every other call, before it runs

private:
    std::shared_ptr<host::Link> inner_;
};

std::vector<double> unpack(const QVariant& bytes)
{
    const QByteArray b = bytes.toByteArray();
    std::vector<double> out(size_t(b.size()) / sizeof(double));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<double>(b.constData() + i * sizeof(double));
    return out;
}

class PreviewFixture : public AddonFixture {
protected:
    PreviewFixture()
    {
        modAddon::setAttacher([this] {
            spy = std::make_shared<PreviewSpy>(std::make_shared<host::LocalLink>(doc));
            return host::Application(spy);
        });
    }
    // Lets the dialog handle what is pending (the preview is worked out from the event loop).
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QStringList ops() const
    {
        QStringList out;
        for (const auto& c : spy->calls)
            out << c.first;
        return out;
    }
    std::vector<double> lastCopies() const
    {
        for (qsizetype i = spy->calls.size() - 1; i >= 0; --i)
            if (spy->calls[i].first == QLatin1String("SetPreview"))
                return unpack(spy->calls[i].second[2]);
        return {};
    }
    std::shared_ptr<PreviewSpy> spy;
};

TEST_F(PreviewFixture, FollowsTheGridPageAndIsWhatStartMakes)
{
    const auto d = startDialog();
    ASSERT_NE(d, nullptr);
    Tavrin& t = d->dialog();
    const int shape = rect(1, 1);
    d->RectObjName = name(shape);
    ui(t).MultiPage1->setCurrentIndex(1);
    ui(t).NambeRey->setText(QStringLiteral("3"));
    ui(t).NambeCol->setText(QStringLiteral("4"));
    settle();
    ASSERT_TRUE(d->previewShown());
    EXPECT_EQ(lastCopies().size(), 3u * 11);
    EXPECT_EQ(ops().count(QStringLiteral("SetPreview")), 1) << "one computation for changes made at once";

    // A text that does not convert takes it away; one that does brings it back.
    ui(t).MegduStrok->setText(QStringLiteral("12,5,"));
    settle();
    EXPECT_FALSE(d->previewShown());
    EXPECT_EQ(ops().last(), QStringLiteral("ClearPreview"));
    ui(t).MegduStrok->setText(QLocale::system().toString(7.25));
    settle();
    ASSERT_TRUE(d->previewShown());
    const std::vector<double> shown = lastCopies();
    const qsizetype before = spy->calls.size();

    // «Старт» clears it and makes exactly what it showed; it comes back only after a change.
    d->Sozdat_Click();
    settle();
    EXPECT_FALSE(d->previewShown());
    ASSERT_GT(spy->calls.size(), before);
    EXPECT_EQ(spy->calls[before].first, QStringLiteral("ClearPreview"));
    EXPECT_EQ(spy->calls.size(), before + 1);
    const std::vector<int> made = builders::parseJournal(d->CreatedIds);
    ASSERT_EQ(made.size() * 3, shown.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(std::bit_cast<quint64>(doc.resultIU(page, made[i], QStringLiteral("PinX"))), std::bit_cast<quint64>(shown[3 * i]));
        EXPECT_EQ(std::bit_cast<quint64>(doc.resultIU(page, made[i], QStringLiteral("PinY"))), std::bit_cast<quint64>(shown[3 * i + 1]));
    }

    // The picked shape gone: nothing to show.
    ui(t).NambeRey->setText(QStringLiteral("2"));
    settle();
    EXPECT_TRUE(d->previewShown());
    doc.deleteShapes(page, {shape}, QStringLiteral("x"));
    ui(t).NambeRey->setText(QStringLiteral("3"));
    settle();
    EXPECT_FALSE(d->previewShown());

    // Another page without its picks shows none; closing the dialog takes it away.
    const int again = rect(2, 2);
    d->RectObjName = name(again);
    ui(t).NambeRey->setText(QStringLiteral("2"));
    settle();
    EXPECT_TRUE(d->previewShown());
    ui(t).MultiPage1->setCurrentIndex(0);
    settle();
    EXPECT_FALSE(d->previewShown());
    ui(t).MultiPage1->setCurrentIndex(1);
    settle();
    EXPECT_TRUE(d->previewShown());
    t.done(0);
    EXPECT_FALSE(d->previewShown());
    EXPECT_EQ(ops().last(), QStringLiteral("ClearPreview"));
}

TEST_F(PreviewFixture, ANewerChangeStopsAnOlderComputation)
{
    const auto d = startDialog();
    ASSERT_NE(d, nullptr);
    Tavrin& t = d->dialog();
    d->RectObjName = name(rect(1, 1));
    ui(t).MultiPage1->setCurrentIndex(1);
    ui(t).NambeRey->setText(QStringLiteral("300"));
    ui(t).NambeCol->setText(QStringLiteral("300"));
    // Typed once the 89,999 copies are being worked out (their source is read first).
    spy->onCall = [&](const QString& op) {
        if (op != QLatin1String("ResultIU"))
            return;
        spy->onCall = {};
        QTimer::singleShot(0, &t, [&] { ui(t).NambeCol->setText(QStringLiteral("2")); });
    };
    for (int i = 0; i < 50 && !d->previewShown(); ++i)
        settle();
    ASSERT_TRUE(d->previewShown());
    EXPECT_EQ(ops().count(QStringLiteral("SetPreview")), 1);
    EXPECT_EQ(lastCopies().size(), 3u * 599);
}

// Changes in the host to the shapes a preview was worked out from bring a new one, a
// few times a second at most; changes to other shapes bring none.
TEST_F(PreviewFixture, FollowsItsShapesChangedInTheHost)
{
    const auto d = startDialog();
    ASSERT_NE(d, nullptr);
    Tavrin& t = d->dialog();
    const int source = rect(1, 1);
    const int centre = rect(3, 3);
    const int other = rect(5, 5);
    d->PerObjName = name(source);
    d->CentrName = name(centre);
    ui(t).MultiPage1->setCurrentIndex(0);
    ui(t).Shtuk->setText(QStringLiteral("6"));
    settle();
    ASSERT_TRUE(d->previewShown());
    const std::vector<double> before = lastCopies();
    auto sets = [&] { return ops().count(QStringLiteral("SetPreview")); };
    auto waitMs = [&](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    const qsizetype shownOnce = sets();

    // Another shape changes many times: nothing is worked out again.
    for (int i = 0; i < 20; ++i)
        doc.setResultIU(page, other, QStringLiteral("PinX"), 5 + i * 0.1);
    waitMs(300);
    EXPECT_EQ(sets(), shownOnce);

    // The source and the centre move, in many small steps: one new preview or a few,
    // moved with them.
    for (int i = 1; i <= 20; ++i) {
        doc.setResultIU(page, source, QStringLiteral("PinX"), 1 + i * 0.05);
        doc.setResultIU(page, centre, QStringLiteral("PinX"), 3 + i * 0.05);
    }
    waitMs(400);
    ASSERT_TRUE(d->previewShown());
    EXPECT_GT(sets(), shownOnce);
    EXPECT_LE(sets(), shownOnce + 3);
    const std::vector<double> after = lastCopies();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i += 3) {
        EXPECT_NEAR(after[i] - before[i], 1.0, 1e-9) << i;
        EXPECT_NEAR(after[i + 1], before[i + 1], 1e-9) << i;
    }

    // The source deleted: the preview goes.
    doc.deleteShapes(page, {source}, QStringLiteral("x"));
    waitMs(300);
    EXPECT_FALSE(d->previewShown());
    EXPECT_EQ(ops().last(), QStringLiteral("ClearPreview"));
}

TEST_F(PreviewFixture, CircleAndTextPagesPreviewWhatTheyWouldMake)
{
    const auto d = startDialog();
    ASSERT_NE(d, nullptr);
    Tavrin& t = d->dialog();
    d->PerObjName = name(rect(1, 1));
    d->CentrName = name(rect(3, 3));
    ui(t).MultiPage1->setCurrentIndex(0);
    ui(t).Shtuk->setText(QStringLiteral("6"));
    settle();
    ASSERT_TRUE(d->previewShown());
    EXPECT_EQ(lastCopies().size(), 3u * 5);

    d->CentrTextName = name(rect(5, 5));
    ui(t).MultiPage1->setCurrentIndex(2);
    ui(t).TextBox->setText(QStringLiteral("Дуга"));
    settle();
    ASSERT_TRUE(d->previewShown());
    const QVariantList& last = spy->calls.last().second;
    EXPECT_EQ(last[4].toStringList(), QStringList({"Д", "у", "г", "а"}));
    ui(t).Radius->setText(QStringLiteral("abc"));
    settle();
    EXPECT_FALSE(d->previewShown());
}

} // namespace
