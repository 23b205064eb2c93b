#include "guimodel/CommandChain.h"

#include "guimodel/CommandTable.h"

#include <QAction>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

class CommandChainTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void focusedPartAnswersBeforeTheWindow();
    void rowsSayWhereTheyApply();
};

void CommandChainTest::focusedPartAnswersBeforeTheWindow()
{
    // A part of the window that answers while it has the focus, the window's own
    // commands, the application's: each command is taken by the first that answers it.
    QStringList ran;
    bool focused = true;
    CommandTable focusedPart;
    focusedPart.add(u"selectAll"_s, [&] { ran.append(u"focused selectAll"_s); });
    focusedPart.add(
        u"copy"_s, [&] { ran.append(u"focused copy"_s); }, [] { return false; });
    CommandTable window;
    window.add(u"selectAll"_s, [&] { ran.append(u"window selectAll"_s); });
    window.add(u"copy"_s, [&] { ran.append(u"window copy"_s); });
    window.add(u"newFolder"_s, [&] { ran.append(u"window newFolder"_s); });
    CommandTable application;
    application.add(u"newFolder"_s, [&] { ran.append(u"application newFolder"_s); });
    application.add(u"newWindow"_s, [&] { ran.append(u"application newWindow"_s); });
    CommandChain chain;
    chain.append(focusedPart, {}, [&] { return focused; }).append(window).append(application);

    // Validation asks the same link that runs the command: the focused part's disabled
    // Copy stays disabled though the window's would be enabled.
    QAction copy;
    copy.setObjectName(u"copy"_s);
    QVERIFY(chain.validate(copy));
    QVERIFY(!copy.isEnabled());
    QAction unknown;
    unknown.setObjectName(u"showNext"_s);
    QVERIFY(!chain.validate(unknown));
    QVERIFY(!unknown.isEnabled());

    for (const QString &name : {u"selectAll"_s, u"copy"_s, u"newFolder"_s, u"newWindow"_s})
        QVERIFY(chain.perform(name));
    QVERIFY(!chain.perform(u"showNext"_s));
    focused = false;
    QVERIFY(chain.perform(u"selectAll"_s));
    QCOMPARE(ran, (QStringList{u"focused selectAll"_s, u"focused copy"_s, u"window newFolder"_s,
                               u"application newWindow"_s, u"window selectAll"_s}));

    // Shadowed commands are counted, a table's second row under one name too.
    QCOMPARE(chain.answerCount(u"newFolder"_s), 2);
    QCOMPARE(chain.answerCount(u"newWindow"_s), 1);
    application.add(u"newWindow"_s, [] {});
    QCOMPARE(chain.answerCount(u"newWindow"_s), 2);
}

// While the Trash stands in front of the folder, a window command acts only where its row
// says it applies; one that never said so stays off (shown disabled, not run), and the
// links added after the window's keep their own rule.
void CommandChainTest::rowsSayWhereTheyApply()
{
    QStringList ran;
    CommandTable window;
    window.add(u"newFolder"_s, [&] { ran.append(u"newFolder"_s); })
        .add(u"toggleSidebar"_s, [&] { ran.append(u"toggleSidebar"_s); })
        .appliesIn(CommandTable::folderAndTrash());
    CommandTable application;
    application.add(u"quit"_s, [&] { ran.append(u"quit"_s); });
    CommandTable::Context context = CommandTable::Context::Folder;
    CommandChain chain;
    chain.append(window).inContext([&] { return context; }).append(application);

    const auto enabled = [&chain](const QString &name) {
        QAction item;
        item.setObjectName(name);
        chain.validate(item);
        return item.isEnabled();
    };
    QVERIFY(enabled(u"newFolder"_s) && enabled(u"toggleSidebar"_s) && enabled(u"quit"_s));
    context = CommandTable::Context::Trash;
    QVERIFY(!enabled(u"newFolder"_s));
    QVERIFY(enabled(u"toggleSidebar"_s));
    QVERIFY(enabled(u"quit"_s));
    QVERIFY(!chain.perform(u"newFolder"_s));
    for (const QString &name : {u"toggleSidebar"_s, u"quit"_s})
        QVERIFY(chain.perform(name));
    QCOMPARE(ran, (QStringList{u"toggleSidebar"_s, u"quit"_s}));
    QVERIFY(chain.respondsTo(u"newFolder"_s)); // still answered there: nobody behind takes it
}

QTEST_MAIN(CommandChainTest)
#include "CommandChainTest.moc"
