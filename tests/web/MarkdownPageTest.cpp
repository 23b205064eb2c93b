/*
 * Checks that Markdown text becomes one HTML page: a fixed template ending in a style sheet, then
 * the rendered fragment. A table of inputs drives most of it, each row listing strings the page
 * must hold and strings its body must not. Many rows sit on either side of the limits past which
 * the text is shown escaped in a plain pre block instead of being rendered. Separate tests cover
 * the template, the colours, the escaping of the font name and stopping a render through a
 * callback.
 */
#include "web/MarkdownPage.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class MarkdownPageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rendering_data();
    void rendering();
    void pageIsTemplateThenFragment();
    void coloursComeFromTheStyle();
    void fontNamesCannotLeaveTheStyleSheet();
    void cancelledRenderStops();
};

void MarkdownPageTest::rendering_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("pipe table") << u"| a | b |\n|---|---|\n| 1 | 2 |\n"_s
                                << QStringList{u"<table>"_s, u"<th>a</th>"_s, u"<td>2</td>"_s}
                                << QStringList{u"| a |"_s};
    QTest::newRow("double tildes")
        << u"one ~~two~~ three"_s << QStringList{u"<del>two</del>"_s} << QStringList{u"~~"_s};
    QTest::newRow("task list") << u"- [x] done\n- [ ] open\n"_s
                               << QStringList{u"type=\"checkbox\" checked=\"\" disabled=\"\""_s,
                                              u"type=\"checkbox\" disabled=\"\""_s}
                               << QStringList{u"[x]"_s};
    QTest::newRow("smart punctuation")
        << u"\"quoted\" -- it's..."_s << QStringList{u"\u201Cquoted\u201D \u2013 it\u2019s\u2026"_s}
        << QStringList{};
    // A downloaded file carries nothing to run into the page.
    QTest::newRow("raw html left out")
        << u"<script>alert(1)</script>\n\npara <img src=x onerror=alert(2)>"_s
        << QStringList{u"<!-- raw HTML omitted -->"_s} << QStringList{u"<script>"_s, u"onerror"_s};
    // The link keeps its text but loses its address, so a click has no script to run.
    QTest::newRow("script link emptied")
        << u"[x](javascript:alert(1))"_s << QStringList{u"<a href=\"\">x</a>"_s}
        << QStringList{u"javascript:"_s};
    // One paragraph the renderer would take in time growing with its square is shown
    // as the text it is; the same bytes in short stretches still render.
    const QString brackets = u"![[]()"_s.repeated(6000);
    // The fallback shows the source itself, so the heading keeps its # and the script tag appears
    // escaped, not left out as it is in a rendered page.
    QTest::newRow("one long paragraph: plain")
        << u"# Title\n\n<script>x</script>"_s + brackets
        << QStringList{u"<pre class=\"plain\">"_s, u"# Title"_s, u"&lt;script&gt;"_s}
        << QStringList{u"<h1>"_s, u"<script>"_s};
    // In CommonMark a numbered item can interrupt a paragraph only if it starts at 1, so these
    // 3000 lines of 16 characters continue the x line as one paragraph of about 48,000.
    QTest::newRow("lines that only look like list items: plain")
        << u"x\n"_s + u"2. ![[]()![[]()\n"_s.repeated(3000)
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    // A fence may be indented by at most three spaces. With four, inside a paragraph, the line is
    // ordinary text, so what follows is not code and counts in full.
    QTest::newRow("indented fence inside a paragraph: plain")
        << u"x\n    ```\n"_s + brackets + u"\n    ```\n"_s
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    // Fenced code is left out of the count only where the renderer surely takes it for
    // code: a fence within a list item ends with the item, and raw HTML or a table takes
    // a fence line as its own.
    QTest::newRow("a fence within a list item ends with the item: plain")
        << u"- step\n  ```\n\n"_s + brackets + u"\n"_s << QStringList{u"<pre class=\"plain\">"_s}
        << QStringList{u"<p>"_s};
    // Taken for an opening fence, the second line would make the 36,000 characters after it pass
    // as code and go uncounted. It belongs to the HTML block, which ends at the blank line, so
    // they form a paragraph.
    QTest::newRow("a fence line within raw HTML: plain")
        << u"<div>\n```\n\n"_s + brackets + u"\n"_s << QStringList{u"<pre class=\"plain\">"_s}
        << QStringList{u"<p>"_s};
    QTest::newRow("a fence line within a comment across blank lines: plain")
        << u"<!--\n\n```\n-->\n\n"_s + brackets + u"\n"_s << QStringList{u"<pre class=\"plain\">"_s}
        << QStringList{u"<p>"_s};
    QTest::newRow("a fence line within a table: plain")
        << u"a | b\n--|--\n```\n\n"_s + brackets + u"\n"_s
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    // Each round is 605 characters, 600 of brackets and 5 for the marker line with its line
    // breaks. None holds a blank line, so the 60 rounds make one paragraph of about 36,300.
    QTest::newRow("an empty list item does not break a paragraph: plain")
        << u"x\n"_s + (u"![[]()"_s.repeated(100) + u"\n*  \n"_s).repeated(60)
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    // Stretches each within the limit add up to seconds of the renderer's slow patterns.
    QTest::newRow("many stretches just within the limit: plain")
        << (u"![[]()"_s.repeated(2500) + u"\n\n"_s).repeated(16)
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    QTest::newRow("short fenced code in a list item: rendered")
        << u"1. Build it:\n   ```\n   make [all]\n   ```\n2. Run it\n"_s
        << QStringList{u"<code>make [all]"_s, u"<li>Run it</li>"_s}
        << QStringList{u"class=\"plain\""_s};
    // With 1102 characters a paragraph this is 330,600 in all, more than the 240,032 of the 16
    // long stretches above, so at this size length alone must not bring on the fallback.
    QTest::newRow("many paragraphs full of links: rendered")
        << (u"See [the guide](https://example.org/guide) and *this*. "_s.repeated(20) + u"\n\n"_s)
               .repeated(300)
        << QStringList{u"<a href=\"https://example.org/guide\">the guide</a>"_s}
        << QStringList{u"class=\"plain\""_s};
    QTest::newRow("short paragraphs: rendered")
        << u"# Title\n\n"_s + (u"![[]()"_s.repeated(100) + u"\n\n"_s).repeated(60)
        << QStringList{u"<h1>Title</h1>"_s} << QStringList{u"class=\"plain\""_s};
    QTest::newRow("a long list of short items: rendered")
        << u"- item [x](y)\n"_s.repeated(3000) << QStringList{u"<li>item <a href=\"y\">x</a></li>"_s}
        << QStringList{u"class=\"plain\""_s};
    // The fence stands at the start of the text and closes again, so its 52,000 characters are
    // surely code and stay out of the count.
    QTest::newRow("long fenced code: rendered")
        << u"```\n"_s + u"let a = [b];\n"_s.repeated(4000) + u"```\n"_s
        << QStringList{u"<pre><code>"_s} << QStringList{u"class=\"plain\""_s};
    // The renderer's blank line holds spaces and tabs only: a form feed, a vertical tab
    // or a lone carriage return between paragraphs joins them into one.
    QTest::newRow("stretches split by form feeds: plain")
        << (u"![[]()"_s.repeated(100) + u"\n\f\n"_s).repeated(60)
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    QTest::newRow("stretches split by vertical tabs: plain")
        << (u"![[]()"_s.repeated(100) + u"\n\v\n"_s).repeated(60)
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    QTest::newRow("stretches split by spaces, a tab and CR LF: rendered")
        << (u"![[]()"_s.repeated(100) + u"\r\n \t \r\n"_s).repeated(60)
        << QStringList{u"<p>"_s} << QStringList{u"class=\"plain\""_s};
    // Short stretches add up: past the total the text is shown as it is.
    QTest::newRow("more than the renderer takes in all: plain")
        << (u"a [b](c) "_s.repeated(50) + u"\n\n"_s).repeated(int(maximumMarkdownRenderBytes / 450) + 1)
        << QStringList{u"<pre class=\"plain\">"_s} << QStringList{u"<p>"_s};
    QTest::newRow("accents survive")
        << u"caf\u00E9 \u00FCber"_s << QStringList{u"caf\u00E9 \u00FCber"_s} << QStringList{};
}

void MarkdownPageTest::rendering()
{
    QFETCH(QString, markdown);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString page = QString::fromUtf8(renderMarkdownPage(markdown));
    for (const QString &text : present)
        QVERIFY2(page.contains(text), qPrintable(text + u"\n---\n"_s + page));
    // The search starts where the style sheet ends, so that CSS text cannot trip an absent string.
    const QString body = page.mid(page.indexOf(u"</style>"_s));
    for (const QString &text : absent)
        QVERIFY2(!body.contains(text), qPrintable(text + u"\n---\n"_s + body));
}

void MarkdownPageTest::pageIsTemplateThenFragment()
{
    // A null string gives the bare template. The page for a title must then equal that template
    // plus the fragment byte for byte, so nothing in the template may depend on the text.
    const QByteArray empty = renderMarkdownPage(QString());
    QVERIFY(empty.startsWith("<!doctype html><meta charset=\"utf-8\">"));
    QVERIFY(empty.endsWith("</style>\n"));
    const QByteArray page = renderMarkdownPage(u"# Title"_s);
    QCOMPARE(page, empty + "<h1>Title</h1>\n");
}

void MarkdownPageTest::coloursComeFromTheStyle()
{
    MarkdownPageStyle dark;
    // White on black makes the mixed border colour below easy to work out: 0.18 × 255 = 45.9,
    // rounded to 46, which is 2e in hex for each channel.
    dark.text = QColor(u"#ffffff"_s);
    dark.background = QColor(u"#000000"_s);
    dark.link = QColor(u"#3d9cf0"_s);
    dark.isDark = true;
    const QByteArray page = renderMarkdownPage(QString(), dark);
    QVERIFY(page.contains("content=\"dark\""));
    QVERIFY(page.contains("color: #ffffff; background: #000000;"));
    QVERIFY(page.contains("a { color: #3d9cf0; }"));
    // Table borders: 18 % of the text colour over the background.
    QVERIFY(page.contains("td, th { border: 1px solid #2e2e2e;"));
    QVERIFY(renderMarkdownPage(QString()).contains("content=\"light\""));
}

void MarkdownPageTest::fontNamesCannotLeaveTheStyleSheet()
{
    MarkdownPageStyle style;
    // The name tries to close the CSS string, the rule and the style element in turn. Each special
    // character must come out as a backslash, its hex code and a space that ends the escape, so
    // the semicolon and the space after it become \3b and two spaces.
    style.fontFamily = u"Evil\"; } </style><script>x()</script>"_s;
    const QByteArray page = renderMarkdownPage(u"text"_s, style);
    QCOMPARE(page.count("</style>"), 1);
    QVERIFY(!page.contains("<script>"));
    QVERIFY(page.contains("font: 15px/1.6 \"Evil\\22 \\3b  \\7d  \\3c \\2f style\\3e "));
}

// A view closed while its page renders stops the work: nothing is made.
void MarkdownPageTest::cancelledRenderStops()
{
    const QString markdown = (u"# Title\n\nsome [text](x)\n\n"_s).repeated(20000);
    int asked = 0;
    // The callback answers false three times and true from the fourth call on, so the render has
    // to ask repeatedly while it works, not just once at the start.
    const QByteArray page = renderMarkdownPage(markdown, {}, [&asked] { return ++asked > 3; });
    QVERIFY(page.isEmpty());
    QVERIFY(asked > 3);
    // The same text renders when the callback keeps answering false, which shows that the empty
    // result above came from the cancelling and not from the 500,000 characters.
    QVERIFY(renderMarkdownPage(markdown, {}, [] { return false; }).contains("<h1>Title</h1>"));
}

QTEST_GUILESS_MAIN(MarkdownPageTest)
#include "MarkdownPageTest.moc"
