#include "widgets/PlainText.h"

#include "platform/PlainToolTip.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace Vorel {

class PlainTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelsMadeLaterArePlainToo();
    void toolTipShowsTheTextItself_data();
    void toolTipShowsTheTextItself();
};

void PlainTextTest::labelsMadeLaterArePlainToo()
{
    // A box whose informative text comes after it is set up, as an alert updated with a
    // newer failure is: its informative label is made then.
    QMessageBox box;
    box.setText(u"<i>first</i>"_s);
    usePlainText(box);
    box.setInformativeText(u"<a href=apt:fix>Repair</a>"_s);
    box.setDetailedText(u"<b>detail</b>"_s);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    int shown = 0;
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        ++shown;
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
    }
    QCOMPARE(shown, 2);
    // Called twice, the box is watched once.
    usePlainText(box);
    QCOMPARE(
        box.findChildren<QObject *>(u"vorelPlainTextLabels"_s, Qt::FindDirectChildrenOnly).size(),
        1);
}

void PlainTextTest::toolTipShowsTheTextItself_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("markup name")
        << u"<h1 style=color:red>Your disk is failing <a href=apt:fix>Repair\u2026"_s;
    QTest::newRow("entities") << u"Tom &amp; Jerry &lt;3"_s;
    QTest::newRow("markup on a later line") << u"notes\n<b>bold</b>"_s;
    QTest::newRow("plain path") << u"/home/me/Documents"_s;
    QTest::newRow("two plain lines") << u"/home/me\nDocuments"_s;
}

void PlainTextTest::toolTipShowsTheTextItself()
{
    QFETCH(QString, text);
    const QString tip = plainToolTip(text);
    // Tool tips are read as rich text when they look like it; either way the text shows.
    // A text that cannot be markup stays itself, which is also what a screen reader
    // reads as the widget's description.
    if (text.contains(u'<') || text.contains(u'&')) {
        QVERIFY(Qt::mightBeRichText(tip));
        QTextDocument shown;
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText(), text);
    } else {
        QCOMPARE(tip, text);
        QVERIFY(!Qt::mightBeRichText(tip));
    }
    QVERIFY(plainToolTip(QString()).isEmpty());
}

} // namespace Vorel

QTEST_MAIN(Vorel::PlainTextTest)
#include "PlainTextTest.moc"
