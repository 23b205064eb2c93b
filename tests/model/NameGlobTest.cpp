/*
 * Checks NameGlob against Qt's own wildcard conversion, with patterns taken from the MIME database
 * installed on the machine and a fixed list of awkward ones. Before the tests, initTestCase()
 * collects the database patterns into a member; then each data row supplies one name, and the test
 * meets it with every pattern, comparing both the exact and the case-folded answer with that of
 * the regular expression. No expected answers are written down for this comparison. A second,
 * smaller test lists which bracket forms NameGlob declares that it does not understand.
 */
#include "model/NameGlob.h"

#include "platform/FileBytes.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <algorithm>

using namespace Vorel;
using namespace Qt::StringLiterals;

class NameGlobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAsTheWildcardExpression_data();
    void sameAsTheWildcardExpression();
    void formsReadOtherwise_data();
    void formsReadOtherwise();

private:
    // Filled once by initTestCase(), which Qt Test runs before the other methods, and only read
    // afterwards.
    QStringList m_databasePatterns;
};

namespace {

// The database's patterns that are more than a plain suffix ("*.txt"), from the
// pattern lists of its folders.
QStringList wholeNamePatterns()
{
    QStringList patterns;
    const QStringList folders = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, u"mime"_s, QStandardPaths::LocateDirectory);
    for (const QString &folder : folders) {
        const auto list = readFileBytes(QUrl::fromLocalFile(folder + u"/globs2"_s), 8 << 20);
        // A folder without a readable list is passed over; the others still count.
        if (!list)
            continue;
        // "weight:type:pattern[:flags]"
        for (const QByteArray &line : list->split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> fields = line.split(':');
            // A line such as "50:text/x-makefile:makefile" splits into three fields with the
            // pattern last. Flags, if present, form a fourth field, which is ignored. Lines with
            // fewer than three fields hold no pattern.
            if (fields.size() < 3)
                continue;
            const QString pattern = QString::fromUtf8(fields[2]);
            // What follows the first character decides: "*.txt" leaves ".txt" and is dropped,
            // while "*.[1-9]" leaves a bracket and is kept. A lone "*" leaves nothing and is kept
            // too, as is a pattern that does not begin with a star.
            const QStringView rest = QStringView(pattern).mid(1);
            const bool isPlainSuffix =
                pattern.startsWith(u'*') && !rest.isEmpty()
                && std::none_of(rest.begin(), rest.end(), [](QChar c) {
                       return c == u'*' || c == u'?' || c == u'[' || c == u'\\';
                   });
            // The marker "__NOGLOBS__" is an instruction of the list format, not a pattern.
            // Several folders may list the same pattern, so repeats are left out.
            if (!isPlainSuffix && pattern != u"__NOGLOBS__" && !patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    return patterns;
}

// Sets, ranges, negations, backslashes and forms the database never matches, beside
// its own patterns.
const QStringList &otherPatterns()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Every pattern here must be one that NameGlob understands, since the test
    // insists on it; forms it refuses belong in formsReadOtherwise_data().
    static const QStringList patterns{
        u"[!a-c]x"_s,
        u"[^a-c]x"_s,
        u"[]a]*"_s,
        u"[!]a]*"_s,
        u"a\\b"_s,
        u"[a\\]"_s,
        u"*[0-9]?"_s,
        u"**a**"_s,
        u"[a-]"_s,
        u"[-a]"_s,
        u"*.[Kk]"_s,
        u"[\u212A]*"_s,
        u"\u212A*"_s,
        u"*\U0001F600"_s,
        u"?x"_s,
        u"[\u00e0-\u00ff]*"_s,
        u"[\u2100-\u2200]"_s,
        u"[A-Z]*"_s,
        u"[!s]*"_s,
        u"*[a-c-e]"_s,
        u"x[*?]"_s,
        u"(a|b).{1}$"_s,
        u"[a-"_s,
        u"[z-a]"_s,
        u"[a/b]"_s,
        u"x["_s,
        u"[!]"_s,
        u"[]"_s,
        u"[[a]"_s,
        u"[^]a]"_s,
        u"[!]*]"_s,
    };
    return patterns;
}

// The conversion is asked for without anchors, and they are added here: \A and \z tie the match to
// the whole name, and unlike $ the latter does not let a final line break pass. The group keeps
// the converted pattern together between them.
QRegularExpression wildcardExpression(const QString &pattern,
                                      QRegularExpression::PatternOptions options)
{
    return QRegularExpression(u"\\A(?:%1)\\z"_s.arg(QRegularExpression::wildcardToRegularExpression(
                                  pattern, QRegularExpression::UnanchoredWildcardConversion)),
                              options);
}

} // namespace

// Fails when few patterns were found, for instance where no database is installed. Otherwise the
// comparison would quietly shrink to the fixed list.
void NameGlobTest::initTestCase()
{
    m_databasePatterns = wholeNamePatterns();
    // "README*", "makefile", "*.[1-9]" and their like.
    QVERIFY(m_databasePatterns.size() >= 10);
}

void NameGlobTest::sameAsTheWildcardExpression_data()
{
    QTest::addColumn<QString>("name");
    // Besides ordinary names these hold characters whose case folding leaves ASCII or joins two
    // code points: U+212A folds to k, U+017F to s, and U+2126 to U+03C9. Others need two UTF-16
    // units, and the last two names hold half of such a pair, which is not valid UTF-16.
    const QString names[] = {
        u"README"_s,
        u"readme.TXT"_s,
        u"ReadMe"_s,
        u"READ"_s,
        u"Makefile.am"_s,
        u"makefile."_s,
        u"GNUmakefile"_s,
        u"MA\u212AEFILE"_s,
        u"\u017Fettings.xml"_s,
        u"SETTINGS.XML"_s,
        u"ls.1"_s,
        u"ls.0"_s,
        u"x.[1]"_s,
        u"libz.so.1.2.3"_s,
        u"libz.so."_s,
        u".so.1"_s,
        u"123.vdr"_s,
        u"12a.vdr"_s,
        u"123.VDR"_s,
        u"x.anim5"_s,
        u"X.ANIMJ"_s,
        u".tar.gz"_s,
        u"winmail.dat"_s,
        u"CMakeLists.txt"_s,
        u"İstanbul"_s,
        u"readme\u0130"_s,
        u"a[b]c"_s,
        u"[0-9]"_s,
        u"*"_s,
        u"?"_s,
        u""_s,
        u"\U0001F600.1"_s,
        u"x\U0001F600"_s,
        u"a\\b"_s,
        u"a-x"_s,
        u"]ab"_s,
        u"kx"_s,
        u"Kx"_s,
        u"\u212Ax"_s,
        u"\u00C9t\u00E9"_s,
        u"\u00E9t\u00E9"_s,
        u"\u2126"_s,
        u"\u03C9"_s,
        u"\u212B"_s,
        u"\u00E5"_s,
        u"s1"_s,
        u"\u017F1"_s,
        u"S1"_s,
        u"xd"_s,
        u"x-"_s,
        u"(a|b).{1}$"_s,
        u"ab.x"_s,
        u"core"_s,
        u"CORE"_s,
        u"makefile~"_s,
        u"rmail"_s,
        u"x"_s + QChar(0xD800),
        QChar(0xDC00) + u"README"_s,
    };
    // An empty name would give a row without a readable tag, so it gets one of its own.
    for (const QString &name : names)
        QTest::newRow(name.isEmpty() ? "(empty)" : qPrintable(name)) << name;
}

// Each pattern meets each name exactly as the regular expression the pattern was made
// into meets it, in the name's own case and with cases folded.
void NameGlobTest::sameAsTheWildcardExpression()
{
    QFETCH(QString, name);
    const QStringList patterns = m_databasePatterns + otherPatterns();
    for (const QString &pattern : patterns) {
        const NameGlob glob(pattern);
        // Checked first, because the answers below mean nothing for a pattern that NameGlob does
        // not claim to read.
        QVERIFY2(glob.isUnderstood(), qPrintable(pattern));
        // A pattern the conversion leaves invalid ("[a-") meets no name.
        const auto meets = [&](QRegularExpression::PatternOptions options) {
            const QRegularExpression expression = wildcardExpression(pattern, options);
            return expression.isValid() && expression.match(name).hasMatch();
        };
        const bool exact = meets(QRegularExpression::NoPatternOption);
        const bool folded = meets(QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(glob.matches(name) == exact, qPrintable(pattern));
        // The name is passed as it is, not folded beforehand; folding is the business of
        // matchesFolded().
        QVERIFY2(glob.matchesFolded(name) == folded, qPrintable(pattern));
    }
}

void NameGlobTest::formsReadOtherwise_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("understood");
    QTest::newRow("class by name") << u"[[:alpha:]]*"_s << false;
    QTest::newRow("collating element") << u"[[.a.]]"_s << false;
    QTest::newRow("equivalence class") << u"x[[=a=]]"_s << false;
    // The bracket after "[^" is trouble only with certain followers: a star here and a new set in
    // the next row are refused, while "[^]a]" is accepted. Written with "!" instead of the caret,
    // even the star is accepted, as the last row shows.
    QTest::newRow("caret, bracket, star") << u"[^]*]"_s << false;
    QTest::newRow("caret, bracket, set") << u"[^][!a]"_s << false;
    QTest::newRow("bracket in a set") << u"[[a]"_s << true;
    QTest::newRow("caret, bracket") << u"[^]a]"_s << true;
    QTest::newRow("bang, bracket, star") << u"[!]*]"_s << true;
}

// A pattern the database reads otherwise says so, rather than answering for it.
void NameGlobTest::formsReadOtherwise()
{
    QFETCH(QString, pattern);
    QFETCH(bool, understood);
    QCOMPARE(NameGlob(pattern).isUnderstood(), understood);
}

QTEST_GUILESS_MAIN(NameGlobTest)
#include "NameGlobTest.moc"
