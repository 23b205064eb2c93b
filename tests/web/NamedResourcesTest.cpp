/*
 * Checks which files of a document a page or style sheet names, given its text and its own
 * address. References are resolved against that address, and those on the document's own host come
 * back as decoded paths relative to its root. The page rows compare sorted lists; the last test
 * feeds in large broken markup to show that the scan stays linear.
 */
#include "web/NamedResources.h"

#include "web/DocumentSchemeHandler.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class NamedResourcesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageNames_data();
    void pageNames();
    void styleSheetNames();
    void deepBrokenMarkupIsReadInOnePass();
};

void NamedResourcesTest::pageNames_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("paths"); // sorted
    QTest::newRow("img, script, link")
        << QByteArray("<img src=\"a.png\"><script src='lib/x.js'></script>"
                      "<link rel=stylesheet href=style.css>")
        // Any attribute's value may name a file: "stylesheet" would be served if it were one.
        << QStringList{u"a.png"_s, u"lib/x.js"_s, u"style.css"_s, u"stylesheet"_s};
    // With the page at the root, ./sub/../b.png comes down to b.png, and both the leading slash
    // and the full address are stripped to the same relative form.
    QTest::newRow("dots, root and the scheme's own address")
        << QByteArray("<img src=\"./sub/../b.png\"><img src=\"/c.png\">"
                      "<img src=\"viewer-document://document/d.png\">")
        << QStringList{u"b.png"_s, u"c.png"_s, u"d.png"_s};
    QTest::newRow("other hosts and schemes name nothing; above the root is the root")
        << QByteArray("<img src=\"../up.png\"><img src=\"https://example.org/e.png\">"
                      "<img src=\"viewer-document://other/f.png\"><a href=\"file:///etc/passwd\">")
        << QStringList{u"up.png"_s};
    // Both layers are undone: the character reference by HTML rules, then the percent code by URL
    // rules, so &amp;#xe9; and %20 end up as the real characters.
    QTest::newRow("percent and character references")
        << QByteArray("<img src=\"my%20photo.png\"><img src=\"caf&#xe9;.png\">"
                      "<img src=\"a&amp;b.png\">")
        << QStringList{u"a&b.png"_s, u"café.png"_s, u"my photo.png"_s};
    QTest::newRow("query and fragment are no part of the name")
        << QByteArray("<img src=\"g.png?v=2\"><a href=\"h.html#top\">")
        << QStringList{u"g.png"_s, u"h.html"_s};
    QTest::newRow("srcset candidates and style url()s")
        << QByteArray("<img srcset=\"s1.png 1x, s2.png 2x\">"
                      "<div style=\"background: url('bg.png')\"></div>"
                      "<style>body { background: url(\"body.png\") } @import 'more.css';</style>")
        << QStringList{u"bg.png"_s, u"body.png"_s, u"more.css"_s, u"s1.png"_s, u"s2.png"_s};
    QTest::newRow("script text, comments and text name nothing")
        << QByteArray("<script>var a = \"x.png\"; var b = '<img src=y.png>'</script>"
                      "<!-- <img src=\"z.png\"> --><p>src=\"t.png\"</p>"
                      "<SCRIPT>img.src = 'u.png'</SCRIPT>")
        << QStringList();
    // Tag and attribute names match in any case while the value keeps its own, and attributes on a
    // closing tag name nothing.
    QTest::newRow("closing tags and upper case")
        << QByteArray("<IMG SRC=\"Big.PNG\"></img src=\"no.png\">")
        << QStringList{u"Big.PNG"_s};
}

void NamedResourcesTest::pageNames()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, paths);
    const QUrl page = QUrl(u"viewer-document://document/page.html"_s);
    QStringList found;
    for (const QByteArray &path : namedPathsInPage(html, page))
        found.append(QString::fromUtf8(path));
    // Sorting makes the comparison independent of the order in which the paths are returned.
    found.sort();
    QCOMPARE(found, paths);
}

void NamedResourcesTest::styleSheetNames()
{
    // The sheet lies in css/, so names resolve from there and not from the root: base.css becomes
    // css/base.css, while ../print.css climbs to print.css. URL( in capitals and with inner spaces
    // counts too.
    const QUrl sheet = QUrl(u"viewer-document://document/css/site.css"_s);
    const QSet<QByteArray> paths = namedPathsInStyleSheet(
        "@import url(base.css); @import \"../print.css\";"
        "a { background: URL( img/a.png ) } b { src: url('../fonts/f.woff') }",
        sheet);
    QCOMPARE(paths, (QSet<QByteArray>{"css/base.css", "print.css", "css/img/a.png",
                                      "fonts/f.woff"}));
}

void NamedResourcesTest::deepBrokenMarkupIsReadInOnePass()
{
    // Unclosed tags, quotes and comments by the hundred thousand: every one ends at the
    // end of the text, without looking again from each.
    const QByteArray html = "<img src=\"kept.png\">" + QByteArray("<a href='").repeated(100'000)
                            + QByteArray("<script>").repeated(100'000)
                            + QByteArray("<!--").repeated(100'000);
    const auto paths = namedPathsInPage(html, QUrl(u"viewer-document://document/p.html"_s));
    // The name before the damage must still be found. No time is measured: with 300,000 openings
    // in about 2.1 million bytes, a new scan to the end from each would show as a run that hardly
    // finishes.
    QVERIFY(paths.contains("kept.png"));
}

QTEST_GUILESS_MAIN(NamedResourcesTest)

#include "NamedResourcesTest.moc"
