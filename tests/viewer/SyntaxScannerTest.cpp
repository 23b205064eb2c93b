#include "viewer/SyntaxScanner.h"

#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace Vorel {

class SyntaxScannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void templates_data();
    void templates();
    void deepTemplateNestingOnASmallStack();
};

namespace {

QString spansText(const QList<TokenSpan> &spans)
{
    QStringList parts;
    for (const TokenSpan &span : spans)
        parts.append(u"%1,%2,%3"_s.arg(span.start).arg(span.length).arg(int(span.tokenClass)));
    return parts.join(u' ');
}

} // namespace

void SyntaxScannerTest::templates_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("spans"); // start,length,class
    QTest::addColumn<int>("state");
    const int string = int(TokenClass::string);
    const int variable = int(TokenClass::variable);
    const int keyword = int(TokenClass::keyword);
    const int number = int(TokenClass::number);
    const int comment = int(TokenClass::comment);
    // Each template ends at its own backtick and each substitution at the brace after
    // the templates inside it: the line ends outside any template.
    QTest::newRow("template in a substitution")
        << u"let s = `a${`b${c}`}d`;"_s
        << u"0,3,%1 8,2,%2 10,2,%3 12,2,%2 14,2,%3 17,1,%3 18,1,%2 19,1,%3 20,2,%2"_s
               .arg(keyword)
               .arg(string)
               .arg(variable)
        << 0;
    QTest::newRow("three levels")
        << u"x = `${ `${ `in` }` }`"_s
        << u"4,1,%1 5,2,%2 8,1,%1 9,2,%2 12,4,%1 17,1,%2 18,1,%1 20,1,%2 21,1,%1"_s.arg(string).arg(
               variable)
        << 0;
    // A brace inside a nested template is its text, not the end of the substitution.
    QTest::newRow("brace inside a nested template")
        << u"`${ `}` }` x"_s << u"0,1,%1 1,2,%2 4,3,%1 8,1,%2 9,1,%1"_s.arg(string).arg(variable)
        << 0;
    QTest::newRow("unclosed") << u"`a${b"_s << u"0,2,%1 2,2,%2"_s.arg(string).arg(variable)
                              << 4;
    // The substitution ends at the brace that closes it, not at the first brace after
    // it: braces of the code inside, and those in its strings, are its own.
    QTest::newRow("object literal in a substitution")
        << u"`${ {a: 1}.a }` + 1"_s
        << u"0,1,%1 1,2,%2 8,1,%3 13,1,%2 14,1,%1 18,1,%3"_s.arg(string).arg(variable).arg(number)
        << 0;
    QTest::newRow("brace in a string in a substitution")
        << u"`${ \"}\" }` x"_s
        << u"0,1,%1 1,2,%2 4,3,%1 8,1,%2 9,1,%1"_s.arg(string).arg(variable) << 0;
    QTest::newRow("nested template with braces in an object")
        << u"`${ f({x: `}${y}`}) }` z"_s
        << u"0,1,%1 1,2,%2 10,2,%1 12,2,%2 15,1,%2 16,1,%1 20,1,%2 21,1,%1"_s.arg(string).arg(
               variable)
        << 0;
    QTest::newRow("comment in a substitution runs on")
        << u"`${ a // }`"_s << u"0,1,%1 1,2,%2 6,5,%3"_s.arg(string).arg(variable).arg(comment)
        << 4;
}

void SyntaxScannerTest::templates()
{
    QFETCH(QString, line);
    QFETCH(QString, spans);
    QFETCH(int, state);
    const SyntaxRules *rules = syntaxRules(u"javascript"_s);
    QVERIFY(rules);
    QList<TokenSpan> found;
    const LineState end = scanLine(*rules, line, {}, found);
    QCOMPARE(spansText(found), spans);
    QCOMPARE(end.state, state);
}

void SyntaxScannerTest::deepTemplateNestingOnASmallStack()
{
    // 75 KB of "`${": each template opens another in its substitution. A scanner that
    // calls itself per level overflows even the main thread's stack on this line.
    const QString line = u"`${"_s.repeated(25000);
    const SyntaxRules *rules = syntaxRules(u"javascript"_s);
    QVERIFY(rules);
    QList<TokenSpan> spans;
    std::unique_ptr<QThread> thread(QThread::create([&] { scanLine(*rules, line, {}, spans); }));
    thread->setStackSize(256 * 1024);
    thread->start();
    QVERIFY(thread->wait());
    QCOMPARE(spans.size(), 50000);
    QCOMPARE(spans.last().tokenClass, TokenClass::variable);

    // Closed the same way: a scanner that goes back over a nested template's text after
    // each brace takes time exponential in the depth.
    const QString closed = u"`a${"_s.repeated(2000) + u"}`"_s.repeated(2000);
    QList<TokenSpan> closedSpans;
    const LineState end = scanLine(*rules, closed, {}, closedSpans);
    QCOMPARE(end.state, 0);
    QCOMPARE(closedSpans.size(), 2000 * 4);
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::SyntaxScannerTest)
#include "SyntaxScannerTest.moc"
