#include "platform/LibraryFunctions.h"

#include "platform/CryptoFunctions.h"

#include <QTest>
#include <rlottie_capi.h>

using namespace Qt::StringLiterals;

extern "C" {
// Declared only to be looked up by name: no library defines it.
void vorel_function_no_library_has();
}

namespace {

#define VOREL_TEST_RENDERER_FUNCTIONS(X) X(lottie_animation_destroy)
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
};

void LibraryFunctionsTest::loads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("found");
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
    QCOMPARE(crypto->EVP_Digest("abc", 3, digest, &length, crypto->EVP_sha256(), nullptr), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

QTEST_GUILESS_MAIN(LibraryFunctionsTest)

#include "LibraryFunctionsTest.moc"
