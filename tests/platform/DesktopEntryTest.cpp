/*
 * Checks the way from a desktop entry file to the commands that are run. Splitting turns an Exec
 * line into arguments, expansion puts items and entry fields in place of the field codes and gives
 * a list of commands, and reading fills the entry from a file. The table-driven tests build a
 * DesktopEntry in memory, while the last two write real files and read them back. A rule shared by
 * the expansion rows is that inserted text stays within one argument, whatever blanks or shell
 * characters it holds.
 */
#include "platform/DesktopEntry.h"

#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// A leading slash marks a local path, which is taken literally: blanks and percent signs in it are
// not decoded. Other items are parsed as URLs, so "%20" in a web address keeps its meaning.
QList<QUrl> toUrls(const QStringList &items)
{
    QList<QUrl> urls;
    for (const QString &item : items)
        urls.append(item.startsWith(u'/') ? QUrl::fromLocalFile(item) : QUrl(item));
    return urls;
}

// Names a shell would act on; they must reach the program as the very same text.
const QString hostileName = u"/tmp/it's a \"test\" $(rm -rf ~) `id` ; & | *.txt"_s;

} // namespace

class DesktopEntryTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitExecLine_data();
    void splitExecLine();
    void expandExecLine_data();
    void expandExecLine();
    void invalidExecLines_data();
    void invalidExecLines();
    void readsEscapesBeforeQuoting();
    void readsLocalizedNameAndFlags();
};

void DesktopEntryTest::splitExecLine_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("arguments");
    // Two blanks and a tab separate here, and neither run leaves an empty argument behind.
    // Splitting does not touch field codes, so %U comes out as it went in.
    QTest::newRow("plain") << u"app  --new-window\t%U"_s
                           << QStringList{u"app"_s, u"--new-window"_s, u"%U"_s};
    QTest::newRow("quoted program with blanks")
        << u"\"/opt/My App/bin/app\" --title \"a b\""_s
        << QStringList{u"/opt/My App/bin/app"_s, u"--title"_s, u"a b"_s};
    // Without the C++ escapes the line reads: app "a\"b" "c\$d" "e\\f" "g\`h". Inside quotes a
    // backslash before a quote, dollar sign, backslash or backtick is dropped and the character
    // after it kept.
    QTest::newRow("escapes inside quotes")
        << u"app \"a\\\"b\" \"c\\$d\" \"e\\\\f\" \"g\\`h\""_s
        << QStringList{u"app"_s, u"a\"b"_s, u"c$d"_s, u"e\\f"_s, u"g`h"_s};
    // Quotes with nothing between them still make an argument. Dropping it would shift the ones
    // that follow.
    QTest::newRow("empty quoted argument")
        << u"app \"\" x"_s << QStringList{u"app"_s, QString(), u"x"_s};
    QTest::newRow("shell syntax is text")
        << u"sh -c \"$(id); echo done\""_s << QStringList{u"sh"_s, u"-c"_s, u"$(id); echo done"_s};
}

void DesktopEntryTest::splitExecLine()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, arguments);
    const auto split = Vorel::splitExecLine(exec);
    // The condition inside the message keeps error() from being called on a result that holds a
    // value.
    QVERIFY2(split, qPrintable(split ? QString() : split.error().detail));
    QCOMPARE(*split, arguments);
}

void DesktopEntryTest::expandExecLine_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QStringList>("items");
    // The outer list has one element for each run of a program; the inner list is that run's
    // program followed by its arguments.
    QTest::addColumn<QList<QStringList>>("commands");

    const QString a = u"/home/u/a b.txt"_s;
    const QString b = u"/home/u/b.txt"_s;
    const QString web = u"https://example.org/x%20y"_s;

    QTest::newRow("%f one file") << u"editor %f"_s << QString() << QStringList{a}
                                 << QList<QStringList>{{u"editor"_s, a}};
    // %f takes a single file, so two files give two commands, and the fixed "--wait" is repeated
    // in both.
    QTest::newRow("%f several files, one run each")
        << u"editor --wait %f"_s << QString() << QStringList{a, b}
        << QList<QStringList>{{u"editor"_s, u"--wait"_s, a}, {u"editor"_s, u"--wait"_s, b}};
    // %F grows into as many arguments as there are files, at its own place in the line: "--end"
    // stays last.
    QTest::newRow("%F several files, one run")
        << u"editor --new %F --end"_s << QString() << QStringList{a, b}
        << QList<QStringList>{{u"editor"_s, u"--new"_s, a, b, u"--end"_s}};
    // %f stands for local paths. The web item gives no run of its own, so two items end in one
    // command.
    QTest::newRow("%f leaves out remote items")
        << u"editor %f"_s << QString() << QStringList{web, a}
        << QList<QStringList>{{u"editor"_s, a}};
    // %U accepts both kinds: a local file is passed as a plain path, not as a file URL, and the
    // web address stays encoded with its "%20".
    QTest::newRow("%U paths for files, URLs for the rest")
        << u"browser %U"_s << QString() << QStringList{a, web}
        << QList<QStringList>{{u"browser"_s, a, web}};
    QTest::newRow("%u several items, one run each")
        << u"browser %u"_s << QString() << QStringList{web, a}
        << QList<QStringList>{{u"browser"_s, web}, {u"browser"_s, a}};
    // With nothing to open the program still runs once. Both field codes disappear without leaving
    // empty arguments, while "--flag" between them stays.
    QTest::newRow("no items: the code's argument goes")
        << u"editor %f --flag %F"_s << QString() << QStringList()
        << QList<QStringList>{{u"editor"_s, u"--flag"_s}};
    // Two items do not lead to two runs here, because the number of runs depends on a single-item
    // code being present.
    QTest::newRow("no file code: one run, no items added")
        << u"terminal --login"_s << QString() << QStringList{a, b}
        << QList<QStringList>{{u"terminal"_s, u"--login"_s}};
    // A single-item code may be part of a longer word. The blank in the file name does not split
    // that word, as splitting is finished by then.
    QTest::newRow("%f inside a word") << u"app --file=%f"_s << QString() << QStringList{a}
                                      << QList<QStringList>{{u"app"_s, u"--file="_s + a}};
    // The pair is consumed together, so "%%f" gives the text "%f" and not a file. The line thus
    // has no file code, and the item is left out.
    QTest::newRow("%% is a percent sign") << u"printf 100%% %%f"_s << QString() << QStringList{a}
                                          << QList<QStringList>{{u"printf"_s, u"100%"_s, u"%f"_s}};
    // A quoted word with "%%" is accepted, unlike the quoted field codes among the invalid lines,
    // so quoting alone is no reason to refuse a percent sign.
    QTest::newRow("%% inside quotes is no field code")
        << u"printf \"at 100%% \" %f"_s << QString() << QStringList{a}
        << QList<QStringList>{{u"printf"_s, u"at 100% "_s, a}};
    // %i is the one code here that turns into two arguments: the option "--icon" and then the
    // icon's name.
    QTest::newRow("%i with an icon")
        << u"app %i %f"_s << u"accessories-text-editor"_s << QStringList{b}
        << QList<QStringList>{{u"app"_s, u"--icon"_s, u"accessories-text-editor"_s, b}};
    // Without an icon the option has to go as well, or "--icon" would take whatever argument came
    // next as its value.
    QTest::newRow("%i without an icon")
        << u"app %i"_s << QString() << QStringList() << QList<QStringList>{{u"app"_s}};
    // Name and file path both contain a blank. They are put in after splitting, so "My Editor" is
    // not taken apart.
    QTest::newRow("%c and %k stay one argument each")
        << u"app --name %c --entry %k"_s << QString() << QStringList()
        << QList<QStringList>{
               {u"app"_s, u"--name"_s, u"My Editor"_s, u"--entry"_s, u"/apps/my editor.desktop"_s}};
    // These are dropped without an error, in contrast to an unknown code such as %z, and they do
    // not count as file codes: the item is not added.
    QTest::newRow("deprecated codes vanish")
        << u"app %d %D %n %N %v %m x"_s << QString() << QStringList{a}
        << QList<QStringList>{{u"app"_s, u"x"_s}};
    QTest::newRow("hostile name with %f") << u"editor %f"_s << QString() << QStringList{hostileName}
                                          << QList<QStringList>{{u"editor"_s, hostileName}};
    QTest::newRow("hostile name with %F")
        << u"editor -- %F"_s << QString() << QStringList{hostileName, a}
        << QList<QStringList>{{u"editor"_s, u"--"_s, hostileName, a}};
}

void DesktopEntryTest::expandExecLine()
{
    QFETCH(QString, exec);
    QFETCH(QString, icon);
    QFETCH(QStringList, items);
    QFETCH(QList<QStringList>, commands);
    DesktopEntry entry;
    entry.exec = exec;
    entry.icon = icon;
    // The %c and %k rows expect these two fixed values, so changing them here means changing that
    // row.
    entry.name = u"My Editor"_s;
    entry.filePath = u"/apps/my editor.desktop"_s;
    const auto expanded = Vorel::expandExecLine(entry, toUrls(items));
    QVERIFY2(expanded, qPrintable(expanded ? QString() : expanded.error().detail));
    QCOMPARE(*expanded, commands);
}

void DesktopEntryTest::invalidExecLines_data()
{
    QTest::addColumn<QString>("exec");
    // A line must be refused as a whole. Leaving an unknown code in place would hand the program a
    // meaningless argument.
    QTest::newRow("unknown field code") << u"app %z"_s;
    QTest::newRow("lone percent at the end") << u"app 50%"_s;
    // %F may become several arguments, which cannot be joined to one "--files=" prefix. A
    // single-item code in the same place is valid.
    QTest::newRow("list code inside a word") << u"app --files=%F"_s;
    QTest::newRow("unterminated quote") << u"app \"half"_s;
    QTest::newRow("empty") << u"  "_s;
    // Accepting this would run the opened file itself as the program.
    QTest::newRow("program is only a field code") << u"%f"_s;
    // The format leaves field codes inside quotes undefined; a shell would read the name.
    QTest::newRow("%f in a quoted shell command") << u"sh -c \"echo opening %f\""_s;
    QTest::newRow("quoted %f alone") << u"app \"%f\""_s;
    QTest::newRow("quoted word with %u") << u"app \"--url=%u\""_s;
    // The unquoted %f after it is valid, which shows that one bad word is enough to refuse the
    // line.
    QTest::newRow("quoted %c") << u"app \"%c\" %f"_s;
}

void DesktopEntryTest::invalidExecLines()
{
    QFETCH(QString, exec);
    DesktopEntry entry;
    entry.exec = exec;
    entry.name = u"Fixture Editor"_s;
    // A usable local file is passed, so a failure comes from the Exec line and not from a lack of
    // items.
    const auto expanded = Vorel::expandExecLine(entry, {QUrl::fromLocalFile(u"/tmp/a"_s)});
    QVERIFY(!expanded);
    QVERIFY(!expanded.error().message.isEmpty());
    // The unterminated and the blank line are exempt: for them a message that is not empty is
    // enough. The others must name the application, so the user can tell which entry is broken.
    if (!exec.contains(u"\"half"_s) && !exec.trimmed().isEmpty())
        QVERIFY2(expanded.error().message.contains(u"Fixture Editor"_s),
                 qPrintable(expanded.error().message));
}

void DesktopEntryTest::readsEscapesBeforeQuoting()
{
    // In the file, "\\\\" is two backslashes after the string escapes, which the
    // quoting rules then read as one; "\s" outside quotes becomes a blank that splits.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"app.desktop"_s);
    // C++ takes its own share first: the eight backslashes in this literal are four in the file.
    // The comment before the group and the action group after it are there to be skipped.
    QVERIFY(writeFile(path, "# comment\n"
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=App\n"
                            "Exec=app \"back\\\\\\\\slash\" two\\sparts %F\n"
                            "MimeType=text/plain;image/png;\n"
                            "[Desktop Action New]\n"
                            "Exec=other\n"));
    const auto entry = readDesktopEntry(path, u"app.desktop"_s);
    QVERIFY(entry);
    // State after the string escapes but before quoting: two backslashes are left, and "\s" is
    // already a blank. It also shows that "Exec=other" from the later group did not replace this
    // value.
    QCOMPARE(entry->exec, u"app \"back\\\\slash\" two parts %F"_s);
    QCOMPARE(*Vorel::splitExecLine(entry->exec),
             (QStringList{u"app"_s, u"back\\slash"_s, u"two"_s, u"parts"_s, u"%F"_s}));
    // The semicolon at the end of the list does not add an empty third type.
    QCOMPARE(entry->mimeTypes, (QStringList{u"text/plain"_s, u"image/png"_s}));
}

void DesktopEntryTest::readsLocalizedNameAndFlags()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"app.desktop"_s);
    QVERIFY(writeFile(path, "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Editor\n"
                            "Name[de]=Bearbeiter\n"
                            "Name[de_AT]=Editor AT\n"
                            "Exec=app\n"
                            "Path=/srv\n"
                            "Terminal=true\n"
                            "NoDisplay=true\n"));
    ScopedEnvironment environment;
    // Both variables take precedence over LANG, so a value from the developer's own session would
    // decide the language instead of the test.
    environment.unset("LC_ALL");
    environment.unset("LC_MESSAGES");
    environment.set("LANG", u"de_DE.UTF-8"_s);
    auto entry = readDesktopEntry(path);
    QVERIFY(entry);
    // There is no key for de_DE, so the lookup falls back from language and country to the
    // language alone, "Name[de]".
    QCOMPARE(entry->name, u"Bearbeiter"_s);
    QCOMPARE(entry->workingFolder, u"/srv"_s);
    QVERIFY(entry->runsInTerminal);
    QVERIFY(entry->noDisplay);
    QVERIFY(entry->isApplication);
    // The file has no Hidden key, so this checks the default. NoDisplay, which is set, must not be
    // mistaken for it.
    QVERIFY(!entry->isHidden);

    // The same file is read again under another locale: now the exact key "Name[de_AT]" wins over
    // "Name[de]". With "C" neither applies and the plain name is used.
    environment.set("LANG", u"de_AT.UTF-8"_s);
    QCOMPARE(readDesktopEntry(path)->name, u"Editor AT"_s);
    environment.set("LANG", u"C"_s);
    QCOMPARE(readDesktopEntry(path)->name, u"Editor"_s);
}

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "DesktopEntryTest.moc"
