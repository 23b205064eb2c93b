/*
 * Checks that text matching ignores letter case and accents. QTest runs a test slot once for each
 * row that the data slot of the same name, ending in _data, has filled in. The first pair asks
 * whether a needle is found in a text, with the needle given raw and then folded beforehand; the
 * second folds two spellings and expects equal results. Characters outside ASCII are written as
 * escapes, so composed and decomposed forms stay distinct in the source.
 */
#include "model/TextFolding.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

class TextFoldingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void containsFolded_data();
    void containsFolded();
    void foldsToOneText_data();
    void foldsToOneText();
};

void TextFoldingTest::containsFolded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("contains");

    QTest::newRow("ASCII case") << u"README.md"_s << u"readme"_s << true;
    QTest::newRow("accent in the text") << u"Caf\u00e9 Society"_s << u"cafe"_s << true;
    QTest::newRow("accent in the needle") << u"CAFE"_s << u"caf\u00e9"_s << true;
    QTest::newRow("decomposed text, composed needle")
        << u"Cafe\u0301 noir"_s << u"CAF\u00c9 N"_s << true;
    QTest::newRow("stacked accents") << u"Ti\u1ebfng Vi\u1ec7t"_s << u"tieng viet"_s << true;
    QTest::newRow("dotted capital I") << u"\u0130stanbul"_s << u"istanbul"_s << true;
    QTest::newRow("Greek with tonos")
        << u"\u0391\u03b8\u03ae\u03bd\u03b1"_s << u"\u0391\u0398\u0397\u039d\u0391"_s << true;
    QTest::newRow("Greek final sigma")
        << u"\u039f\u0394\u039f\u03a3"_s << u"\u03bf\u03b4\u03bf\u03c2"_s << true;
    QTest::newRow("Cyrillic case")
        << u"\u041c\u043e\u0441\u043a\u0432\u0430"_s << u"\u041c\u041e\u0421\u041a"_s << true;
    QTest::newRow("Cyrillic yo") << u"\u0401\u043b\u043a\u0430"_s << u"\u0435\u043b\u043a\u0430"_s
                                 << true;
    QTest::newRow("capital sharp s") << u"STRA\u1e9eE"_s << u"stra\u00dfe"_s << true;
    QTest::newRow("Japanese, no case")
        << u"\u6771\u4eac\u30bf\u30ef\u30fc.jpg"_s << u"\u30bf\u30ef\u30fc"_s << true;
    QTest::newRow("Hangul syllables kept whole")
        << u"\ud55c\uad6d\uc5b4 \ubb38\uc11c"_s << u"\uad6d\uc5b4"_s << true;
    // U+1100 is the first jamo of the second syllable. If folding left the syllables decomposed,
    // this needle would be found inside the text.
    QTest::newRow("Hangul jamo are no syllable") << u"\ud55c\uad6d\uc5b4"_s << u"\u1100"_s << false;
    QTest::newRow("case beyond the first plane")
        << u"\U00010414\U0001042F\U00010445"_s << u"\U0001043C\U0001042F"_s << true;
    QTest::newRow("mark beyond the first plane")
        << u"\U0001E900\U0001E94A\U0001E924"_s << u"\U0001E922\U0001E924"_s << true;
    QTest::newRow("different letters") << u"Caf\u00e9"_s << u"cafo"_s << false;
    // The needle folds to "resumes", one letter longer than the text: the final s makes this
    // false, not the accents.
    QTest::newRow("accent is no letter") << u"resume"_s << u"r\u00e9sum\u00e9s"_s << false;
    QTest::newRow("empty needle") << u"anything"_s << QString() << true;
}

void TextFoldingTest::containsFolded()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, contains);
    // The qualifier is needed: inside this method the bare name finds the slot itself, which takes
    // no arguments.
    QCOMPARE(Vorel::containsFolded(text, needle), contains);
    // The same with the needle folded once beforehand, as a filter over many names does.
    QCOMPARE(Vorel::containsFoldedNeedle(text, Vorel::foldedForMatching(needle)), contains);
}

void TextFoldingTest::foldsToOneText_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("ASCII and accented") << u"Resume.PDF"_s << u"r\u00e9sum\u00e9.pdf"_s;
    QTest::newRow("composed and decomposed")
        << u"\u00c5ngstr\u00f6m"_s << u"a\u030angstro\u0308m"_s;
    QTest::newRow("Angstrom sign") << u"\u212b"_s << u"a"_s;
}

void TextFoldingTest::foldsToOneText()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(foldedForMatching(a), foldedForMatching(b));
}

} // namespace Vorel

// The test needs no display, so a core application is enough. The .moc include has to follow
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(Vorel::TextFoldingTest)
#include "TextFoldingTest.moc"
