/*
 * Checks how buildTransferPlan turns source URLs and a destination folder into a list of steps,
 * without running any transfer. Each test writes real files, because clashes are found against
 * what is on disk, and scripts the user's answers in a ScriptedResolver that a ConflictPrompt
 * consults. The asserts then look at both ends: which questions the resolver was asked, and which
 * steps, destination names and resolutions the plan holds.
 */
#include "operations/TransferPlan.h"

#include "support/ScriptedConflicts.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Builds one scripted reply. With applyToAll left false it settles a single clash, and the next
// one is asked about again.
ConflictAnswer answer(ConflictResolution resolution, bool applyToAll = false)
{
    return {resolution, applyToAll};
}

} // namespace

class TransferPlanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepsWithoutClashes_data();
    void stepsWithoutClashes();
    void clashAnswers();
    void applyToAllIsPerKindOfClash();
    void skipAsksAgainAndStopGivesNoPlan();
    void sourceContainingDestinationIsLeftOut();
};

void TransferPlanTest::stepsWithoutClashes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("sources"); // relative to the temporary folder
    QTest::addColumn<QStringList>("names");   // destination names of the steps

    // A copy into the folder it already lies in is not treated as a clash: it gets a "copy" name
    // and no question is asked.
    QTest::newRow("copy into own folder")
        << int(TransferKind::copy) << QStringList{u"dst/Report.pdf"_s}
        << QStringList{u"Report copy.pdf"_s};
    // The item is already where it should go, so the plan exists but has no steps.
    QTest::newRow("move into own folder")
        << int(TransferKind::move) << QStringList{u"dst/Report.pdf"_s} << QStringList{};
    // Neither name is in dst yet. The second x.txt collides with the first step of the same plan,
    // so names already planned count as taken and it becomes "x 2.txt".
    QTest::newRow("same name twice")
        << int(TransferKind::copy) << QStringList{u"a/x.txt"_s, u"b/x.txt"_s}
        << QStringList{u"x.txt"_s, u"x 2.txt"_s};
    // ext4 and tmpfs tell names apart by case, so these do not clash there.
    QTest::newRow("other case on a case-sensitive folder")
        << int(TransferKind::copy) << QStringList{u"a/README.TXT"_s}
        << QStringList{u"README.TXT"_s};
}

void TransferPlanTest::stepsWithoutClashes()
{
    QFETCH(int, kind);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"dst/Report.pdf"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"dst/readme.txt"_s)));
    QList<QUrl> urls;
    for (const QString &source : sources) {
        // The "own folder" rows use dst/Report.pdf, which was written above; the other sources are
        // created here.
        if (!QFileInfo::exists(dir.filePath(source)))
            QVERIFY(Test::writeFile(dir.filePath(source)));
        urls.append(QUrl::fromLocalFile(dir.filePath(source)));
    }
    Test::ScriptedResolver resolver;
    ConflictPrompt prompt(resolver);
    const auto plan = buildTransferPlan(TransferKind(kind), urls,
                                        QUrl::fromLocalFile(dir.filePath(u"dst"_s)), prompt);
    // A plan without steps is still a plan; only a stopped prompt gives none.
    QVERIFY(plan);
    QVERIFY(resolver.asked.isEmpty());
    QStringList planned;
    for (const TransferStep &step : plan->steps) {
        // An unset resolution means the step expects its destination name to be free.
        QVERIFY(!step.resolution);
        planned.append(step.destination.fileName());
    }
    QCOMPARE(planned, names);
}

void TransferPlanTest::clashAnswers()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"dst/a.txt"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"dst/b.txt"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"dst/Photos/x"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"dst/Notes/x"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"src/a.txt"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"src/b.txt"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"src/Photos/y"_s)));
    // dst/Notes is a folder, so this pair has the same name but different kinds.
    QVERIFY(Test::writeFile(dir.filePath(u"src/Notes"_s))); // a file meeting a folder
    Test::ScriptedResolver resolver;
    // The answers are used up in the order of the sources: a.txt, b.txt, Photos, Notes.
    resolver.answers = {answer(ConflictResolution::replace), answer(ConflictResolution::keepBoth),
                        answer(ConflictResolution::merge), answer(ConflictResolution::merge)};
    ConflictPrompt prompt(resolver);
    const QStringList names{u"a.txt"_s, u"b.txt"_s, u"Photos"_s, u"Notes"_s};
    QList<QUrl> sources;
    for (const QString &name : names)
        sources.append(QUrl::fromLocalFile(dir.filePath(u"src/"_s + name)));
    const auto plan = buildTransferPlan(TransferKind::copy, sources,
                                        QUrl::fromLocalFile(dir.filePath(u"dst"_s)), prompt);
    QVERIFY(plan);
    QCOMPARE(resolver.asked.size(), 4);
    // Photos is a folder on both sides, whereas Notes is a file meeting a folder. The flag tells
    // the resolver which case it is deciding.
    QCOMPARE(resolver.asked[2].bothFolders, true);
    QCOMPARE(resolver.asked[3].bothFolders, false);
    QCOMPARE(plan->steps.size(), 4);
    QCOMPARE(plan->steps[0].resolution, ConflictResolution::replace);
    QCOMPARE(plan->steps[0].destination.fileName(), u"a.txt"_s);
    // Keeping both is settled while planning: the step gets the free name "b 2.txt" and then needs
    // no resolution.
    QCOMPARE(plan->steps[1].resolution, std::nullopt);
    QCOMPARE(plan->steps[1].destination.fileName(), u"b 2.txt"_s);
    QCOMPARE(plan->steps[2].resolution, ConflictResolution::merge);
    // Merge for a pair that is not two folders becomes replace.
    QCOMPARE(plan->steps[3].resolution, ConflictResolution::replace);
}

void TransferPlanTest::applyToAllIsPerKindOfClash()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : {u"f1"_s, u"f2"_s, u"f3"_s})
        QVERIFY(Test::writeFile(dir.filePath(u"dst/"_s + name))
                && Test::writeFile(dir.filePath(u"src/"_s + name)));
    for (const QString &name : {u"d1"_s, u"d2"_s})
        QVERIFY(Test::writeFile(dir.filePath(u"dst/"_s + name + u"/x"_s))
                && Test::writeFile(dir.filePath(u"src/"_s + name + u"/y"_s)));
    Test::ScriptedResolver resolver;
    // Skip is meant for all file clashes and merge for all folder clashes. Only two answers are
    // scripted for five clashes.
    resolver.answers = {answer(ConflictResolution::skip, true),
                        answer(ConflictResolution::merge, true)};
    ConflictPrompt prompt(resolver);
    QList<QUrl> sources;
    // Files and folders alternate, so an answer remembered without regard to its kind would be
    // applied to the wrong item: d1 would be skipped after f1.
    for (const QString &name : {u"f1"_s, u"d1"_s, u"f2"_s, u"d2"_s, u"f3"_s})
        sources.append(QUrl::fromLocalFile(dir.filePath(u"src/"_s + name)));
    const auto plan = buildTransferPlan(TransferKind::copy, sources,
                                        QUrl::fromLocalFile(dir.filePath(u"dst"_s)), prompt);
    QVERIFY(plan);
    QCOMPARE(resolver.asked.size(), 2); // one file clash, one folder clash
    // f1, f2 and f3 are skipped and leave no step; d1 and d2 remain in source order.
    QCOMPARE(plan->steps.size(), 2);
    QCOMPARE(plan->steps[0].destination.fileName(), u"d1"_s);
    QCOMPARE(plan->steps[1].destination.fileName(), u"d2"_s);
}

void TransferPlanTest::skipAsksAgainAndStopGivesNoPlan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"dst/x.txt"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"a/x.txt"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"b/x.txt"_s)));
    // Both sources carry the name that dst already holds, so each of them clashes.
    const QList<QUrl> sources{QUrl::fromLocalFile(dir.filePath(u"a/x.txt"_s)),
                              QUrl::fromLocalFile(dir.filePath(u"b/x.txt"_s))};
    const QUrl destination = QUrl::fromLocalFile(dir.filePath(u"dst"_s));

    Test::ScriptedResolver skipping;
    // The skip covers only a/x.txt. Then b/x.txt meets the same dst/x.txt and is asked about
    // separately, which gives two questions but one step.
    skipping.answers = {answer(ConflictResolution::skip), answer(ConflictResolution::replace)};
    ConflictPrompt prompt(skipping);
    const auto plan = buildTransferPlan(TransferKind::copy, sources, destination, prompt);
    QVERIFY(plan);
    QCOMPARE(skipping.asked.size(), 2);
    QCOMPARE(plan->steps.size(), 1);
    QCOMPARE(plan->steps[0].source, sources[1]);

    Test::ScriptedResolver stopping;
    // A default-constructed answer stops the planning. The whole plan is dropped, not just the
    // item it was given for.
    stopping.answers = {answer(ConflictResolution::skip), ConflictAnswer{}};
    ConflictPrompt stopPrompt(stopping);
    QVERIFY(!buildTransferPlan(TransferKind::copy, sources, destination, stopPrompt));
}

// Copying a/b and a/bc into a/b/c must drop a/b, which contains the destination, and keep a/bc,
// whose path merely starts with the same letters. One bad source does not spoil the rest of the
// plan.
void TransferPlanTest::sourceContainingDestinationIsLeftOut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(u"a/b/c"_s)));
    QVERIFY(QDir().mkpath(dir.filePath(u"a/bc"_s)));
    Test::ScriptedResolver resolver;
    ConflictPrompt prompt(resolver);
    const auto plan = buildTransferPlan(
        TransferKind::copy,
        {QUrl::fromLocalFile(dir.filePath(u"a/b"_s)), QUrl::fromLocalFile(dir.filePath(u"a/bc"_s))},
        QUrl::fromLocalFile(dir.filePath(u"a/b/c"_s)), prompt);
    QVERIFY(plan);
    QCOMPARE(plan->steps.size(), 1);
    QCOMPARE(plan->steps[0].source.fileName(), u"bc"_s);
}

} // namespace Vorel

QTEST_MAIN(Vorel::TransferPlanTest)
#include "TransferPlanTest.moc"
