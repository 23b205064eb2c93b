/*
 * Checks loading, encoding and saving of text files against real files, folders, FIFOs, sockets
 * and symbolic links in a fresh temporary folder per run. Loading has to yield the text, the name
 * of its encoding and whether the whole file was read. Encoding turns a text and that name back
 * into bytes or fails, and saving writes bytes to a URL, so a round trip runs load, encode, save
 * and load again. Failures are checked by error code or message, and after a failed save also by
 * what is left in the folder.
 */
#include "viewer/TextFile.h"

#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

class TextFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in the order declared here. A slot ending in `_data` is not a
    // test itself: it fills the table whose rows the slot of the same name then fetches one by
    // one.
    void load_data();
    void load();
    void longTextDecodesAsAWhole_data();
    void longTextDecodesAsAWhole();
    void unreadableFileFails();
    void noRegularFileSaysSo_data();
    void noRegularFileSaysSo();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void cannotEncode();
    void saveKeepsModeTagsAndLink();
    void failedSaveLeavesOldFileWhole_data();
    void failedSaveLeavesOldFileWhole();
};

namespace {

// One byte per character: "é" becomes E9. A character above U+00FF would turn into a question
// mark, so callers pass only text that Latin-1 can hold.
QByteArray latin1(const QString &text)
{
    return QStringEncoder(QStringEncoder::Latin1).encode(text);
}

// The byte order is fixed, not the host's, so the bytes are the same on any machine: "x" gives FF
// FE 78 00.
QByteArray utf16WithMark(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}

// Lists everything in the folder, not just what is hidden, sorted by name. Hidden and system
// entries are included so that a temporary file left behind by a save shows up in the comparison.
QStringList hiddenEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

} // namespace

void TextFileTest::load_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expectedStart"); // the text's start (all of it when short)
    QTest::addColumn<QString>("expectedEnd");
    QTest::addColumn<qsizetype>("expectedLength"); // -1: not checked
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("complete");

    // Taken from the loader's own constant, so the rows around the limit move with it. In the row
    // cut inside "é", the cap keeps cap - 1 letters and the byte C3, which alone decodes to one
    // U+FFFD: the text is again cap characters long.
    const qsizetype cap = qsizetype(textFileReadCap);
    QTest::newRow("empty") << QByteArray() << QString() << QString() << qsizetype(0) << "UTF-8"_ba
                           << true;
    QTest::newRow("exactly the cap is whole")
        << QByteArray(cap, 'a') << u"aaa"_s << u"aaa"_s << cap << "UTF-8"_ba << true;
    QTest::newRow("one byte over the cap is cut")
        << QByteArray(cap + 1, 'a') << u"aaa"_s << u"aaa"_s << cap << "UTF-8"_ba << false;
    // "é" is C3 A9: the cap falls between its two bytes.
    QTest::newRow("cut inside a character ends in one replacement")
        << QByteArray(cap - 1, 'a') + "\xC3\xA9" + QByteArray(100, 'b') << u"aaa"_s << u"a\uFFFD"_s
        << cap << "UTF-8"_ba << false;
    // Sizes for an even cap: the mark's 2 bytes and 2 * (cap / 2 + 10) more make cap + 22 here,
    // and the Latin-1 row below has cap + 5, so both are cut. Their null start and end match any
    // text and -1 skips the length, which leaves the encoding and the completeness to check.
    QTest::newRow("cut UTF-16 reports UTF-8")
        << utf16WithMark(QString(cap / 2 + 10, u'x')) << QString() << QString() << qsizetype(-1)
        << "UTF-8"_ba << false;
    QTest::newRow("cut Latin-1 reports UTF-8")
        << latin1(QString(cap / 2, u'é') + QString(cap / 2 + 5, u'e')) << QString() << QString()
        << qsizetype(-1) << "UTF-8"_ba << false;
    // This file is complete, so its lone C3 can't be the work of the cap and rules UTF-8 out. Read
    // as Latin-1 the byte is "Ã", which is why the expected end has that letter after the last
    // space.
    QTest::newRow("a cut sequence at the end is no UTF-8")
        << latin1(u"Où est la bibliothèque? À côté du café, près de l'église. "_s.repeated(20))
               + "\xC3"
        << u"Où est"_s << u"église. Ã"_s << qsizetype(-1) << "ISO-8859-1"_ba << true;
    QTest::newRow("strict UTF-8") << "gr\xC3\xBC\xC3\x9F dich\n"_ba << u"grüß dich\n"_s << QString()
                                  << qsizetype(-1) << "UTF-8"_ba << true;
    // Latin-1 has no "œ". Left in, it would be encoded as a question mark and the loaded text
    // would no longer start with this string.
    const QString french =
        u"Le cœur a ses raisons que la raison ne connaît point. "
        u"Où est la bibliothèque? À côté du café, près de l'église. "_s.replace(u'œ', u'o');
    QTest::newRow("whole Latin-1 gets the detected encoding")
        << latin1(french.repeated(20)) << french << QString() << qsizetype(-1) << "ISO-8859-1"_ba
        << true;
    QTest::newRow("UTF-16 with a byte-order mark")
        << utf16WithMark(u"Grüße, 世界\n"_s) << u"Grüße, 世界\n"_s << QString() << qsizetype(-1)
        << "UTF-16LE"_ba << true;
}

void TextFileTest::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expectedStart);
    QFETCH(QString, expectedEnd);
    QFETCH(qsizetype, expectedLength);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, complete);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"file.txt"_s);
    QVERIFY(Test::writeFile(path, bytes));
    const QUrl url = QUrl::fromLocalFile(path);

    const auto file = loadTextFile(url);
    // QFAIL returns from the slot, so the lines below read the result's value only when there is
    // one.
    if (!file)
        QFAIL(qPrintable(file.error().message));
    QCOMPARE(file->url, url);
    QCOMPARE(file->encoding, encoding);
    QCOMPARE(file->isComplete, complete);
    // On a mismatch only 40 characters are printed, as some rows load a text as long as the cap.
    QVERIFY2(file->text.startsWith(expectedStart), qPrintable(file->text.left(40)));
    QVERIFY2(file->text.endsWith(expectedEnd), qPrintable(file->text.right(40)));
    if (expectedLength >= 0)
        QCOMPARE(file->text.size(), expectedLength);
}

void TextFileTest::longTextDecodesAsAWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isUtf8");
    // A long text is decoded in slices of a mebibyte on several threads: characters of
    // two to four bytes, a byte-order mark and damage on and around the slices' edges.
    const qsizetype slice = qsizetype(1) << 20;
    const QByteArray ascii(3 * slice, 'a');
    const QByteArray mixed = u"grüße, 世界 🙂 naïve\n"_s.toUtf8();
    QTest::newRow("ASCII") << ascii << true;
    // The division rounds down; the extra copy brings the text to at least three slices.
    QTest::newRow("two, three and four bytes everywhere")
        << mixed.repeated(3 * slice / mixed.size() + 1) << true;
    QByteArray edge = ascii;
    // The lower offset goes in first. Inserted the other way round, these four bytes would push
    // the second character four places on, away from its edge.
    edge.insert(slice - 1, "\xF0\x9F\x99\x82"); // an edge after its first byte
    edge.insert(2 * slice - 2, "\xE4\xB8\x96"); // and after its second
    QTest::newRow("characters across the edges") << edge << true;
    // 3 + (slice - 3) bytes come first, so the second mark starts exactly at offset `slice`. There
    // it is ordinary text, and a slice decoded as if it were a file of its own could drop it as an
    // initial mark.
    QTest::newRow("byte-order marks at the start and at an edge")
        << "\xEF\xBB\xBF"_ba + QByteArray(slice - 3, 'a') + "\xEF\xBB\xBF"_ba + ascii << true;
    QByteArray cut = ascii;
    // E4 B8 fills the last two bytes of the first slice and the next slice opens with "a", so the
    // third byte never comes and the text must not pass as UTF-8.
    cut.insert(slice - 2, "\xE4\xB8"); // a character cut short where a slice ends
    QTest::newRow("a character cut short at an edge") << cut << false;
    QByteArray damaged = ascii;
    // FF occurs nowhere in valid UTF-8. It lies in the third slice, so one bad slice has to decide
    // for the whole text.
    damaged[2 * slice + 12345] = '\xFF';
    QTest::newRow("a bad byte deep inside") << damaged << false;
    // The first 80 ends one slice and four more open the next. A UTF-8 lead byte is followed by
    // three at most, and here there is no lead byte at all.
    QTest::newRow("too many continuation bytes at an edge")
        << QByteArray(slice - 1, 'a') + QByteArray(5, '\x80') + ascii << false;
}

void TextFileTest::longTextDecodesAsAWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isUtf8);
    const DecodedText decoded = detectTextEncoding(bytes);
    // For damaged bytes it is enough that some other encoding is reported; which one is left open.
    QCOMPARE(decoded.encoding == "UTF-8", isUtf8);
    if (!isUtf8)
        return;
    // The yardstick is a single pass over all bytes. Stateless makes an incomplete sequence at the
    // end an error instead of something kept for a next call, and ConvertInitialBom keeps a
    // leading mark as U+FEFF.
    QStringDecoder whole(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                     | QStringConverter::Flag::ConvertInitialBom);
    const QString expected = whole.decode(bytes);
    QVERIFY(!whole.hasError());
    // The sizes go first because a mismatch there prints both numbers, while the check of the
    // texts only says that they differ.
    QCOMPARE(decoded.text.size(), expected.size());
    QVERIFY(decoded.text == expected);
}

void TextFileTest::unreadableFileFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto missing = loadTextFile(QUrl::fromLocalFile(dir.filePath(u"missing.txt"_s)));
    QVERIFY(!missing);
    QCOMPARE(missing.error().code, Error::Code::NoSuchFile);
    const auto folder = loadTextFile(QUrl::fromLocalFile(dir.path()));
    QVERIFY(!folder);
    QCOMPARE(folder.error().code, Error::Code::IsAFolder);
    // A listed file swapped for a FIFO fails at once: no writer ever comes.
    const QString fifo = dir.filePath(u"notes.txt"_s);
    // A plain blocking open for reading waits until some process opens the other end, so a loader
    // that did this would hang the test here.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(!loadTextFile(QUrl::fromLocalFile(fifo)));
}

void TextFileTest::noRegularFileSaysSo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("socket") << u"socket"_s;
    QTest::newRow("link to a device") << u"device"_s;
}

void TextFileTest::noRegularFileSaysSo()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"notes.txt"_s);
    const QByteArray bytes = QFile::encodeName(path);
    // Declared outside the branch so that the socket is still open while the loader tries its
    // path.
    UniqueFd socketFd;
    if (kind == u"fifo") {
        QVERIFY(::mkfifo(bytes.constData(), 0600) == 0);
    } else if (kind == u"socket") {
        socketFd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        QVERIFY(socketFd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, which leaves room for the terminating zero that the zeroed struct
        // supplies.
        QVERIFY(size_t(bytes.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        // Binding is what creates the socket's entry in the folder; nothing has to listen on it.
        QVERIFY(::bind(socketFd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)
                == 0);
    } else {
        // Reading /dev/zero never reaches an end, so the loader has to look at what the link leads
        // to, not only at the link.
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    }
    const auto file = loadTextFile(QUrl::fromLocalFile(path));
    QVERIFY(!file);
    QCOMPARE(file.error().code, Error::Code::Unsupported);
    // The message names the entry that was asked for, without its folder and without the link's
    // target.
    QCOMPARE(file.error().message,
             u"Couldn\u2019t read \u201Cnotes.txt\u201D: it isn\u2019t a regular file."_s);
}

void TextFileTest::saveRoundTrip_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("expectedEncoding");
    QTest::newRow("UTF-8 keeps its byte-order mark") << "\xEF\xBB\xBFname: x\n"_ba
                                                     << "UTF-8"_ba;
    QTest::newRow("Latin-1 stays Latin-1")
        << latin1(u"Où est la bibliothèque? À côté du café, près de l'église. "_s.repeated(10))
        << "ISO-8859-1"_ba;
    QTest::newRow("UTF-16 keeps its byte-order mark")
        << utf16WithMark(u"Grüße, 世界\n"_s) << "UTF-16LE"_ba;
}

void TextFileTest::saveRoundTrip()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, expectedEncoding);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"file.txt"_s);
    QVERIFY(Test::writeFile(path, original));
    const auto file = loadTextFile(QUrl::fromLocalFile(path));
    QVERIFY(file);
    QCOMPARE(file->encoding, expectedEncoding);

    // Unchanged text saves as the very same bytes.
    const auto same = encodeText(file->text, file->encoding);
    QVERIFY(same);
    QCOMPARE(*same, original);

    // All three encodings have "ü": C3 BC in UTF-8, FC in Latin-1, FC 00 in UTF-16LE. The edit can
    // therefore be stored in each row, and the reload shows that the encoding is still recognised.
    const auto edited = encodeText(file->text + u"ü"_s, file->encoding);
    QVERIFY(edited);
    const auto saved = saveTextFile(file->url, *edited);
    if (!saved)
        QFAIL(qPrintable(saved.error().message));
    const auto again = loadTextFile(file->url);
    QVERIFY(again);
    QCOMPARE(again->text, file->text + u"ü"_s);
    QCOMPARE(again->encoding, file->encoding);
}

void TextFileTest::cannotEncode()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"file.txt"_s);
    const QByteArray original =
        latin1(u"Où est la bibliothèque? À côté du café, près de l'église. "_s.repeated(10));
    QVERIFY(Test::writeFile(path, original));
    const auto file = loadTextFile(QUrl::fromLocalFile(path));
    QVERIFY(file);
    QCOMPARE(file->encoding, "ISO-8859-1"_ba);

    // Latin-1 has no euro sign, so encoding fails before there are bytes to save, and the file
    // keeps its contents.
    const auto encoded = encodeText(file->text + u"€"_s, file->encoding);
    QVERIFY(!encoded);
    QCOMPARE(encoded.error().message,
             u"Some characters can’t be stored in this file’s encoding (ISO-8859-1)."_s);
    QCOMPARE(Test::readFile(path), original);

    // The fallback for bytes no encoding takes saves only once the replacement
    // characters are gone.
    const auto replaced = encodeText(u"a\uFFFDb"_s, "windows-1252"_ba);
    QVERIFY(!replaced);
    QCOMPARE(replaced.error().message,
             u"Some characters can’t be stored in this file’s encoding (windows-1252)."_s);
}

void TextFileTest::saveKeepsModeTagsAndLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(u"real.txt"_s);
    const QString link = dir.filePath(u"link.txt"_s);
    QVERIFY(Test::writeFile(target, "old\n"));
    // Set explicitly so that the mode doesn't depend on the umask; a replacement file created with
    // default permissions would hardly end up with 0640.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    // Not every file system takes user attributes. The result is only remembered here, so that
    // link, contents and mode are checked in any case and the skip comes last.
    const bool tagged = Test::setTags(target, "Red,Work");
    QVERIFY(QFile::link(u"real.txt"_s, link));

    const auto saved = saveTextFile(QUrl::fromLocalFile(link), "new contents\n");
    if (!saved)
        QFAIL(qPrintable(saved.error().message));

    QVERIFY(QFileInfo(link).isSymLink());
    // The link was made with the relative name "real.txt"; symLinkTarget() gives an absolute path,
    // so it can be compared with `target`.
    QCOMPARE(QFile::symLinkTarget(link), target);
    QCOMPARE(Test::readFile(target), "new contents\n"_ba);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    // The mask drops the file type and keeps the permissions with the set-ID and sticky bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(hiddenEntries(dir.path()), QStringList({u"link.txt"_s, u"real.txt"_s}));
    if (!tagged)
        QSKIP("This file system takes no user attributes; the tags were not checked.");
    char tags[64] = {};
    const ssize_t length =
        ::getxattr(QFile::encodeName(target).constData(), "user.xdg.tags", tags, sizeof tags);
    // getxattr() returns the length and adds no terminating zero. Its -1 for a failure becomes 0,
    // which gives an empty array and a failed comparison instead of a negative size.
    QCOMPARE(QByteArray(tags, int(std::max<ssize_t>(length, 0))), "Red,Work"_ba);
}

void TextFileTest::failedSaveLeavesOldFileWhole_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<Error::Code>("code");
    QTest::newRow("full disk") << false << Error::Code::NoSpace;
    QTest::newRow("read-only folder") << true << Error::Code::PermissionDenied;
}

void TextFileTest::failedSaveLeavesOldFileWhole()
{
    QFETCH(bool, readOnly);
    QFETCH(Error::Code, code);
    // Declared before the mount and so destroyed after it: the mount object goes first, then the
    // folder that holds its mount point.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString volume = dir.filePath(u"volume"_s);
    QVERIFY(QDir().mkpath(volume));
    // Root writes into read-only folders, so only a file system can refuse it.
    Test::TmpfsMount mount(volume);
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Needs a tmpfs mount (run as root): "_s + mount.failure()));

    const QString path = volume + u"/notes.txt"_s;
    const QByteArray original = QByteArray(1 << 20, 'o');
    QVERIFY(Test::writeFile(path, original));
    // Only now, because the original has to be written while the volume still takes writes.
    if (readOnly)
        QVERIFY(mount.remountReadOnly());

    // Larger than the 4 MiB the volume holds.
    const auto saved = saveTextFile(QUrl::fromLocalFile(path), QByteArray(5 << 20, 'n'));
    QVERIFY(!saved);
    QCOMPARE(saved.error().code, code);
    QVERIFY2(saved.error().message.contains(u"notes.txt"_s), qPrintable(saved.error().message));
    // Nothing partly written may stay beside the old file, whether the save failed at the start or
    // halfway.
    QCOMPARE(hiddenEntries(volume), QStringList{u"notes.txt"_s});
    QCOMPARE(Test::readFile(path), original);
}

QTEST_GUILESS_MAIN(TextFileTest)
#include "TextFileTest.moc"
