/*
 * Checks the lookup of library functions at run time and the message for a library that is absent.
 * Two tables are generated from lists of names, one that rlottie can fill and one with a name
 * added that nothing defines, and the load tests ask for them by library name and version. A
 * digest computed through the cryptography table shows that the pointers found there can be
 * called. The package test asks the system's package manager which package owns each file, so its
 * outcome depends on what is installed.
 */
#include "platform/LibraryFunctions.h"

#include "platform/CryptoFunctions.h"

#include <QProcess>
#include <QTest>
#include <rlottie_capi.h>

using namespace Qt::StringLiterals;

extern "C" {
// Declared only to be looked up by name: no library defines it.
void vorel_function_no_library_has();
}

namespace {

#define VOREL_TEST_RENDERER_FUNCTIONS(X) X(lottie_animation_destroy)
// The first name is known to resolve, so a refused table can only be due to the second.
#define VOREL_TEST_MISSING_FUNCTIONS(X) X(lottie_animation_destroy) X(vorel_function_no_library_has)

VOREL_FUNCTION_TABLE(RendererTable, VOREL_TEST_RENDERER_FUNCTIONS)
VOREL_FUNCTION_TABLE(MissingFunctionTable, VOREL_TEST_MISSING_FUNCTIONS)

} // namespace

// Libraries opened on first use are found by their file's version, and a library or a
// function that is missing gives no table rather than a table with a hole.
class LibraryFunctionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loads_data();
    void loads();
    void missingFunctionGivesNoTable();
    void digestOfTheOpenedLibrary();
    void missingLibraryNamesItsPackage_data();
    void missingLibraryNamesItsPackage();
};

void LibraryFunctionsTest::loads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("found");
    // The version is text: "0-1" stands for the file ending in .so.0-1, which an integer could not
    // express.
    QTest::newRow("version that is no number") << u"rlottie"_s << u"0-1"_s << true;
    QTest::newRow("no such library") << u"vorel-no-such-library"_s << u"1"_s << false;
}

void LibraryFunctionsTest::loads()
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(bool, found);
    const RendererTable *table = Vorel::loadLibraryFunctions<RendererTable>(name, version);
    QCOMPARE(table != nullptr, found);
    if (table)
        QVERIFY(table->lottie_animation_destroy != nullptr);
}

// Asks for the same library and version that loads() opens, so the null result comes from the
// function and not from the file.
void LibraryFunctionsTest::missingFunctionGivesNoTable()
{
    QVERIFY(Vorel::loadLibraryFunctions<MissingFunctionTable>(u"rlottie"_s, u"0-1"_s) == nullptr);
}

void LibraryFunctionsTest::digestOfTheOpenedLibrary()
{
    const Vorel::CryptoFunctions *crypto = Vorel::cryptoFunctions();
    QVERIFY(crypto);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success. The buffer has room for the longest digest OpenSSL makes;
    // length comes back as 32 for SHA-256, the 64 hex digits compared next.
    QCOMPARE(crypto->EVP_Digest("abc", 3, digest, &length, crypto->EVP_sha256(), nullptr), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// Each library the program opens on first use: the message for a missing one names the
// package that really installs it here, as the package manager knows it.
void LibraryFunctionsTest::missingLibraryNamesItsPackage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    const QList<std::pair<QString, QString>> libraries = {
        {u"archive"_s, u"13"_s},      {u"crypto"_s, u"3"_s},    {u"heif"_s, u"1"_s},
        {u"avformat"_s, u"59"_s},     {u"avfilter"_s, u"8"_s},  {u"swscale"_s, u"6"_s},
        {u"fftw3f"_s, u"3"_s},        {u"rlottie"_s, u"0-1"_s}, {u"zip"_s, u"4"_s},
        {u"hunspell-1.7"_s, u"0"_s}, {u"curl"_s, u"4"_s},      {u"secret-1"_s, u"0"_s},
        {u"vlc"_s, u"5"_s},           {u"tesseract"_s, u"5"_s}};
    for (const auto &[name, version] : libraries)
        QTest::addRow("lib%s.so.%s", qPrintable(name), qPrintable(version)) << name << version;
}

void LibraryFunctionsTest::missingLibraryNamesItsPackage()
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    const QString file = u"lib%1.so.%2"_s.arg(name, version);
    QProcess query;
    // The wildcard accepts the file in whatever folder it lies. A file no package owns leaves the
    // output empty and leads to the skip below, while a query that cannot start fails here.
    query.start(u"dpkg-query"_s, {u"-S"_s, u"*/"_s + file});
    QVERIFY(query.waitForFinished(60'000));
    QString package;
    for (const QString &line : QString::fromUtf8(query.readAllStandardOutput()).split(u'\n')) {
        // "libarchive13:amd64: /usr/lib/x86_64-linux-gnu/libarchive.so.13"
        if (line.endsWith(u'/' + file))
            package = line.section(u':', 0, 0);
    }
    if (package.isEmpty())
        QSKIP(qPrintable(file + u" is not installed here"_s));
    QCOMPARE(Vorel::libraryPackage(name, version), package);
    const QString message = Vorel::missingLibraryMessage(name, version);
    // The curly quotes are part of the search: libzip4 would not be found inside a longer name
    // such as libzip4t64.
    QVERIFY2(message.contains(u"\u201c"_s + package + u"\u201d"_s), qPrintable(message));
}

QTEST_GUILESS_MAIN(LibraryFunctionsTest)

#include "LibraryFunctionsTest.moc"
