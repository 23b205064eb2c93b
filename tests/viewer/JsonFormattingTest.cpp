/*
 * Tests prettyPrintJSON, which lays out text by its brackets, commas, colons and quotes without
 * requiring it to be valid JSON. One table gives the exact output for short inputs. The other is
 * about growth: deep nesting would make the indentation explode, so past a size limit the function
 * hands back its input unchanged.
 */
#include "viewer/JsonFormatting.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

class JsonFormattingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prettyPrint_data();
    void prettyPrint();
    void explodingIndentGivesTheText_data();
    void explodingIndentGivesTheText();
};

void JsonFormattingTest::prettyPrint_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("empty object and array") << u"{ }"_s << u"{}"_s;
    QTest::newRow("empty containers nested") << u"[ {\n\t}, [ ] ]"_s << u"[\n  {},\n  []\n]"_s;
    QTest::newRow("two numbers") << u"[1,2]"_s << u"[\n  1,\n  2\n]"_s;
    QTest::newRow("object")
        << u"{\"a\" :1,\"b\":{\"c\":[true,null]}}"_s
        << u"{\n  \"a\": 1,\n  \"b\": {\n    \"c\": [\n      true,\n      null\n    ]\n  }\n}"_s;
    QTest::newRow("colon inside a string kept")
        << u"{\"a:b\":\"c : d\"}"_s << u"{\n  \"a:b\": \"c : d\"\n}"_s;
    QTest::newRow("escaped quote does not end the string")
        << u"[\"say \\\"hi\\\", ok\",1]"_s << u"[\n  \"say \\\"hi\\\", ok\",\n  1\n]"_s;
    QTest::newRow("unclosed string runs to the end") << u"[\"abc, {d"_s << u"[\n  \"abc, {d"_s;
    // The depth stays at zero through the surplus closers, so no line is indented: each closer
    // gets its line break and nothing more.
    QTest::newRow("more closers than openers") << u"]]}1"_s << u"\n]\n]\n}1"_s;
    QTest::newRow("not JSON loses whitespace outside quotes")
        << u"hello  world \"a b\"\tx\r\ny"_s << u"helloworld\"a b\"xy"_s;
    // The line break and indent follow an opener even when no item comes, here four spaces at
    // depth two.
    QTest::newRow("opener at the end") << u"{\"a\":[ "_s << u"{\n  \"a\": [\n    "_s;
    QTest::newRow("scalars kept whole") << u"[-1.5e+10,tru e]"_s << u"[\n  -1.5e+10,\n  true\n]"_s;
    // A combining mark joins the bracket into one character, which is then no bracket.
    QTest::newRow("bracket with combining mark is a scalar") << u"[\u0301 1]"_s << u"[\u03011\n]"_s;
    QTest::newRow("Unicode whitespace dropped")
        << u"[\u00A01,\u20282\u3000]"_s << u"[\n  1,\n  2\n]"_s;
    QTest::newRow("non-ASCII scalars and strings")
        << u"{\"ключ\":значение,\"😀\":\"é\"}"_s << u"{\n  \"ключ\": значение,\n  \"😀\": \"é\"\n}"_s;
}

void JsonFormattingTest::prettyPrint()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(prettyPrintJSON(input), output);
}

void JsonFormattingTest::explodingIndentGivesTheText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("formatted");
    // n openers format to about n² characters.
    QTest::newRow("1,000 openers") << QString(1000, u'[') << true;
    // With two spaces a level, 1,000 openers come to 1,003,000 characters and 1,100 to 1,213,300.
    // The limit has to let the first through and stop the second.
    QTest::newRow("1,100 openers") << QString(1100, u'[') << false;
    QTest::newRow("64 Ki openers") << QString(64 * 1024, u'[') << false;
    QTest::newRow("deep object then flat data")
        << (QString(1100, u'{') + u"\"a\":1"_s) << false;
    // A flat array of a million numbers grows about two and a half times.
    QString flat = u"["_s;
    // Each item becomes a line break, two spaces, the 1 and its comma: 2,000,003 characters in,
    // 5,000,007 out.
    for (int i = 0; i < 1000000; ++i)
        flat += u"1,"_s;
    flat += u"1]"_s;
    QTest::newRow("a million flat items") << flat << true;
}

void JsonFormattingTest::explodingIndentGivesTheText()
{
    QFETCH(QString, input);
    QFETCH(bool, formatted);
    const QString output = prettyPrintJSON(input);
    if (!formatted) {
        QCOMPARE(output, input);
        return;
    }
    // Both rows marked as formatted start with a non-empty array, which the last check relies on.
    QVERIFY(output != input);
    QVERIFY(output.size() <= formattedJSONLimit(input.size()));
    QVERIFY(output.startsWith(u"[\n  "_s));
}

QTEST_GUILESS_MAIN(JsonFormattingTest)
#include "JsonFormattingTest.moc"
