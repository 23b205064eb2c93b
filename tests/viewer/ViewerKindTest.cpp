/*
 * Checks which viewer kind, if any, a file gets from its name, content type and bytes. The set-up
 * step builds an isolated home with its own application entries and settings over the system's
 * MIME data, and Qt Test runs it before the tests that take their paths from that home. Fixtures
 * are mostly written to disk, read back as a FileItem, given another content type where a case
 * asks for it, and then classified. Separate tests call the Lottie check directly, change the
 * application associations between calls, use files that do not exist, and compare the list form
 * of the classifier with the single one.
 */
#include "viewer/ViewerKind.h"

#include "support/IsolatedHome.h"
#include "support/MediaFixtures.h"
#include "support/SystemMimeData.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

// Lets the optional kind travel through a QVariant, which the test table needs for its "kind"
// column and QFETCH needs to read it back.
Q_DECLARE_METATYPE(std::optional<Vorel::ViewerKind>)

namespace {

// Markers for the "type" column, told apart from real content types by having no slash. This one
// leaves the type as it was read from disk; the next one clears it.
const QString keepType = u"(as read)"_s;
const QString noType = u"(none)"_s;

// Bytes with the sync marker 0x47 at offsets 0 and 188, one packet length apart. The second marker
// needs at least 189 bytes: with 188 the last index is 187, so only the first is set. The size
// must be at least 1.
QByteArray transportStream(int size)
{
    QByteArray bytes(size, '\0');
    bytes[0] = 0x47;
    if (size > 188)
        bytes[188] = 0x47;
    return bytes;
}

// JSON of `size` bytes with `keys` placed at `offset`, padded with spaces elsewhere.
QByteArray paddedJson(int size, int offset, const QByteArray &keys)
{
    // For example, size 6000 and offset 4090 give a brace at 0, spaces, the keys from 4090 on,
    // spaces again and the closing brace at 5999.
    QByteArray json(size, ' ');
    json[0] = '{';
    // Replaces as many bytes as it inserts, so the length stays at `size`. The keys have to end
    // before the last byte, which the closing brace overwrites.
    json.replace(offset, keys.size(), keys);
    json[size - 1] = '}';
    return json;
}

// 44 bytes without the outer braces, which paddedJson adds. "layers" starts 33 bytes in, which
// matters to rows that place the keys across a boundary.
const QByteArray lottieKeys = R"("v":"5.7","fr":30,"ip":0,"op":60,"layers":[])";

} // namespace

class ViewerKindTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void classify_data();
    void classify();
    void applicationClaimEndsQuickLook();
    void lottieHeadAndTail_data();
    void lottieHeadAndTail();
    void unreadableFilesCountAsNo();
    void batchMatchesSingle();

private:
    // Only builds the path and creates nothing. It needs m_home, so it cannot be used before
    // initTestCase has run.
    QString fixturePath(const QString &name) const { return m_home->filePath(u"files/"_s + name); }
    FileItem itemFor(const QString &path, const QString &type) const;

    // Held by pointers because both are made in initTestCase, not with the test object. Members
    // are destroyed in reverse order, so the environment goes before the home its variables point
    // into.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<ScopedEnvironment> m_environment;
    // Folder of the sample animations. They are made once, and tests that need one under another
    // name copy it.
    QString m_media;
};

void ViewerKindTest::initTestCase()
{
    // Desktop entries only where this test puts them, over the real MIME tree.
    m_home = std::make_unique<IsolatedHome>();
    // Checked first, since the paths and variables below are derived from this home.
    QVERIFY(m_home->isValid());
    m_environment = std::make_unique<ScopedEnvironment>();
    // The test's own data folder comes first, then the system's MIME data, so types resolve as
    // usual while desktop entries can be added and removed under the home.
    m_environment->set("XDG_DATA_DIRS", m_home->dataDir() + u':' + systemMimeDataDir());
    // Points into the home, so that the machine's own system-wide mimeapps.list has no say in the
    // associations.
    m_environment->set("XDG_CONFIG_DIRS", m_home->filePath(u"etc-xdg"_s));
    // A desktop name would bring in further, desktop-specific association lists.
    m_environment->unset("XDG_CURRENT_DESKTOP");

    m_media = m_home->filePath(u"media"_s);
    QVERIFY(QDir().mkpath(m_media));
    // The number is the frame count. One frame and two frames of PNG are both needed, because the
    // expected kind differs between them.
    QVERIFY(makeAnimation(m_media + u"/one.gif"_s, 1));
    QVERIFY(makeAnimation(m_media + u"/one.png"_s, 1));
    QVERIFY(makeAnimation(m_media + u"/two.png"_s, 2));
    QVERIFY(makeAnimation(m_media + u"/two.webp"_s, 2));
}

// Reads the item from disk first and changes the type afterwards, so name and URL stay those of
// the real file. Any string other than the two markers is set as the content type itself.
FileItem ViewerKindTest::itemFor(const QString &path, const QString &type) const
{
    auto item = readFileItem(QUrl::fromLocalFile(path));
    // Ends the whole run: QVERIFY returns without a value and so cannot be used in a function that
    // returns an item.
    if (!item)
        qFatal("cannot read fixture %s", qPrintable(path));
    if (type == noType)
        item->setContentType(std::nullopt);
    else if (type != keepType)
        item->setContentType(type);
    return *item;
}

void ViewerKindTest::classify_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("source"); // "dir", a file in the media folder, or "" for bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("type");
    QTest::addColumn<std::optional<ViewerKind>>("kind");
    using K = ViewerKind;
    // An empty optional stands for "no viewer" in the rows below.
    const std::optional<ViewerKind> none;

    // In the classifier's order: the first test that matches decides.
    QTest::newRow("folder") << u"photos"_s << u"dir"_s << QByteArray() << keepType << none;
    // A folder stays without a viewer even if its name carries an extension that gives a file one,
    // here and in the next row.
    QTest::newRow("folder named .zip")
        << u"x.zip"_s << u"dir"_s << QByteArray() << keepType << none;
    QTest::newRow("folder named .lottie")
        << u"x.lottie"_s << u"dir"_s << QByteArray() << keepType << none;
    // The .txt name alone is not enough: without a content type the result is no viewer.
    QTest::newRow("no content type, known extension")
        << u"notes.txt"_s << QString() << QByteArray("hello") << noType << none;
    // A GIF counts as an animation even with a single frame, whereas the PNG in the next row needs
    // a second one.
    QTest::newRow("one-frame GIF")
        << u"a.gif"_s << u"one.gif"_s << QByteArray() << keepType << std::optional(K::animation);
    QTest::newRow("one-frame PNG")
        << u"a.png"_s << u"one.png"_s << QByteArray() << keepType << std::optional(K::image);
    QTest::newRow("two-frame APNG")
        << u"b.png"_s << u"two.png"_s << QByteArray() << keepType << std::optional(K::animation);
    QTest::newRow("two-frame WebP")
        << u"b.webp"_s << u"two.webp"_s << QByteArray() << keepType << std::optional(K::animation);
    QTest::newRow("broken PNG is a still image")
        << u"c.png"_s << QString() << QByteArray("not a png") << keepType
        << std::optional(K::image);
    QTest::newRow("SVG typed by extension only") << u"d.svg"_s << QString() << QByteArray("<svg/>")
                                                 << u"application/xml"_s << std::optional(K::svg);
    // 189 bytes is the smallest size that holds both sync markers. The three .ts rows share an
    // extension, so the bytes have to decide between video and text.
    QTest::newRow(".ts stream, 189 bytes")
        << u"e.ts"_s << QString() << transportStream(189) << keepType << std::optional(K::media);
    QTest::newRow(".ts TypeScript")
        << u"f.ts"_s << QString() << QByteArray("export const x: number = 1;\n") << keepType
        << std::optional(K::text);
    // One byte shorter than the stream above, so the marker at 188 is absent and the file falls
    // back to text.
    QTest::newRow(".ts of 188 bytes")
        << u"g.ts"_s << QString() << transportStream(188) << keepType << std::optional(K::text);
    // The keys fill bytes 4090 to 4133, with "layers" starting at 4123. Reading just the first
    // 4096 bytes would miss it.
    QTest::newRow("Lottie JSON, layers past 4096")
        << u"h.json"_s << QString() << paddedJson(6000, 4090, lottieKeys) << keepType
        << std::optional(K::lottie);
    // The keys fill bytes 8000 to 8043, far from both ends of the file, so it stays plain JSON
    // although they are all there.
    QTest::newRow("JSON of 20000 bytes, keys in the middle")
        << u"i.json"_s << QString() << paddedJson(20000, 8000, lottieKeys) << keepType
        << std::optional(K::json);
    // The keys are matched with their case: the same five names in capitals do not make a Lottie
    // file.
    QTest::newRow("Lottie keys in upper case")
        << u"j.json"_s << QString() << QByteArray(R"({"V":1,"FR":1,"IP":0,"OP":1,"LAYERS":[]})")
        << keepType << std::optional(K::json);
    QTest::newRow(".lottie file") << u"k.lottie"_s << QString() << QByteArray("PK") << keepType
                                  << std::optional(K::lottie);
    QTest::newRow("3D model") << u"l.glb"_s << QString() << QByteArray("glTF") << keepType
                              << std::optional(K::model);
    // The type says plain text, yet the .md name wins, so the Markdown test has to come before the
    // general text one.
    QTest::newRow("Markdown typed as text") << u"m.md"_s << QString() << QByteArray("# Hi")
                                            << u"text/plain"_s << std::optional(K::markdown);
    QTest::newRow(".csv") << u"n.csv"_s << QString() << QByteArray("a,b\n") << keepType
                          << std::optional(K::table);
    QTest::newRow(".rtf") << u"o.rtf"_s << QString() << QByteArray("{\\rtf1 x}") << keepType
                          << std::optional(K::richText);
    QTest::newRow(".tgz") << u"p.tgz"_s << QString() << QByteArray("\x1f\x8b") << keepType
                          << std::optional(K::archive);
    QTest::newRow(".7z") << u"q.7z"_s << QString() << QByteArray("7z") << keepType
                         << std::optional(K::archive);
    QTest::newRow(".mkv by extension") << u"r.mkv"_s << QString() << QByteArray("x")
                                       << u"application/x-unknown"_s << std::optional(K::media);
    QTest::newRow("HTML") << u"s.html"_s << QString() << QByteArray("<p>") << keepType
                          << std::optional(K::html);
    QTest::newRow("PDF") << u"t.pdf"_s << QString() << QByteArray("%PDF-1.4") << keepType
                         << std::optional(K::pdf);
    // The length is given because the data starts with a NUL byte, at which a QByteArray made from
    // the bare literal would end, leaving it empty.
    QTest::newRow("font") << u"u.ttf"_s << QString() << QByteArray("\0\1\0\0", 4) << keepType
                          << std::optional(K::font);
    QTest::newRow("C source") << u"v.c"_s << QString() << QByteArray("int x;") << keepType
                              << std::optional(K::text);
    // No extension and a type that says nothing, so the whole file name has to be recognised.
    QTest::newRow("Makefile by name") << u"Makefile"_s << QString() << QByteArray("all:\n")
                                      << u"application/x-unknown"_s << std::optional(K::text);
    // An ELF header as a program starts (its NUL bytes tell it from text).
    QTest::newRow("executable") << u"tool"_s << QString()
                                << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0",
                                              20)
                                       + QByteArray(44, '\0')
                                << u"application/x-executable"_s << none;
    QTest::newRow("disk image") << u"w.iso.img"_s << QString() << QByteArray("x")
                                << u"application/x-raw-disk-image"_s << none;
    // Unlike the raw disk image above, which gets no viewer, this one keeps the type read from the
    // file and opens as an archive.
    QTest::newRow("CD image named .iso is an archive")
        << u"x.iso"_s << QString() << QByteArray("x") << keepType << std::optional(K::archive);
    // The tag "CFF " is a separate literal because C and F are hex digits and would otherwise be
    // taken into the \x20 escape. The 16 counts the bytes with their embedded NULs.
    QTest::newRow("OpenType font named .otf") << u"Font.otf"_s << QString()
                                              << QByteArray("OTTO\0\x0a\0\x80\0\x03\0\x20"
                                                            "CFF ",
                                                            16)
                                                     + QByteArray(200, '\0')
                                              << keepType << std::optional(K::font);
    QTest::newRow("two-frame APNG named .apng")
        << u"b.apng"_s << u"two.png"_s << QByteArray() << keepType << std::optional(K::animation);
    QTest::newRow("generic data") << u"y.unknownext"_s << QString() << QByteArray("\x01\x02")
                                  << keepType << none;
    // Quick Look is the answer for a document type that no application claims;
    // applicationClaimEndsQuickLook covers the claimed case.
    QTest::newRow("document nobody opens")
        << u"z.ods"_s << QString() << QByteArray("PK") << keepType << std::optional(K::quickLook);
}

void ViewerKindTest::classify()
{
    QFETCH(QString, name);
    QFETCH(QString, source);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(std::optional<ViewerKind>, kind);

    // The file name is part of the input, so it must stay as the row gives it. The row's title, in
    // hex, becomes the folder instead: "PDF" gives 504446/t.pdf. Rows can then share a name, and
    // spaces or dots in a title do no harm.
    const QString path =
        fixturePath(QString::fromLatin1(QTest::currentDataTag()).toLatin1().toHex() + u'/' + name);
    // Neither copying nor writing can be relied on to make the parent folder, and QFile::copy does
    // not.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (source == u"dir"_s)
        QVERIFY(QDir().mkpath(path));
    else if (!source.isEmpty())
        QVERIFY(QFile::copy(m_media + u'/' + source, path));
    else
        QVERIFY(writeFile(path, bytes));

    const FileItem item = itemFor(path, type);
    const auto got = viewerKind(item, ContentReading::Allowed);
    // Comparing codes turns "no viewer" and a kind into plain numbers, so one comparison serves
    // both.
    QCOMPARE(viewerKindCode(got), viewerKindCode(kind));
}

// Classifies one unchanged item three times while the associations on disk change, so an answer
// kept from an earlier call would fail here.
void ViewerKindTest::applicationClaimEndsQuickLook()
{
    const QString path = fixturePath(u"claimed/sheet.ods"_s);
    QVERIFY(writeFile(path, "PK"));
    const FileItem item = itemFor(path, keepType);
    QCOMPARE(viewerKindCode(viewerKind(item)), quint8(ViewerKind::quickLook));

    const QString entry = m_home->dataDir() + u"/applications/sheets.desktop"_s;
    // Claims the very type that was read for the file, so the test does not depend on what the
    // MIME data calls it.
    QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Sheets\nExec=sheets %F\n"
                             "MimeType="
                                 + item.contentType()->toUtf8() + ";\n"));
    // With an application to open it, the document no longer gets a viewer.
    QCOMPARE(viewerKindCode(viewerKind(item)), noViewerKindCode);

    // Removed again through the user's mimeapps.list: Quick Look once more.
    QVERIFY(writeFile(m_home->configHome() + u"/mimeapps.list"_s, "[Removed Associations]\n"
                                                                      + item.contentType()->toUtf8()
                                                                      + "=sheets.desktop;\n"));
    QCOMPARE(viewerKindCode(viewerKind(item)), quint8(ViewerKind::quickLook));
    // Both files go, so that later tests again meet a home where nothing claims this type.
    QFile::remove(m_home->configHome() + u"/mimeapps.list"_s);
    QFile::remove(entry);
}

void ViewerKindTest::lottieHeadAndTail_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("lottie");
    // Three of the five keys, at bytes 100 to 118; "op" and "layers" are nowhere in the file.
    QTest::newRow("keys split between head and tail")
        << paddedJson(20000, 100, R"("v":1,"fr":1,"ip":0)").append(QByteArray()) << false;
    QByteArray split = paddedJson(20000, 100, R"("v":1,"fr":1,"ip":0)");
    // The other two keys go in 200 bytes before the end. They are 18 bytes in place of 20, so the
    // file shrinks to 19998 bytes. No comma joins the two groups, so the expected yes cannot
    // depend on the file parsing as JSON.
    split.replace(20000 - 200, 20, R"("op":1,"layers":[])");
    QTest::newRow("head and tail together") << split << true;
    // The keys start at 8132. With a head and a tail of 4096 bytes each, 8192 is the largest size
    // they cover completely.
    QTest::newRow("8192 bytes, keys at the end") << paddedJson(8192, 8192 - 60, lottieKeys) << true;
    QTest::newRow("8193 bytes, keys just inside the tail")
        << paddedJson(8193, 8193 - 60, lottieKeys) << true;
    // 12193 bytes with the keys at 4100 to 4143. A head of 4096 ends before them, and a tail of
    // 4096 begins only at 8097.
    QTest::newRow("8193 bytes, keys in the gap")
        << paddedJson(8193 + 4000, 4100, lottieKeys) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void ViewerKindTest::lottieHeadAndTail()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, lottie);
    const QString path =
        fixturePath(u"lottie/"_s + QString::fromLatin1(QTest::currentDataTag()).toLatin1().toHex()
                    + u".json"_s);
    QVERIFY(writeFile(path, json));
    QCOMPARE(looksLikeLottieJSON(QUrl::fromLocalFile(path)), lottie);
}

void ViewerKindTest::unreadableFilesCountAsNo()
{
    // Typed but gone: every content test answers no and the name decides.
    const auto missing = [](const QString &name) {
        // Built by hand, since itemFor ends the run when a file cannot be read.
        FileItem item;
        item.setUrl(QUrl::fromLocalFile(u"/nonexistent-folder/"_s + name));
        item.name = name;
        return item;
    };
    FileItem ts = missing(u"clip.ts"_s);
    ts.setContentType(u"video/mp2t"_s);
    // The type says video, but without bytes to confirm a stream the .ts name makes it text.
    QCOMPARE(viewerKindCode(viewerKind(ts, ContentReading::Allowed)), quint8(ViewerKind::text));
    FileItem json = missing(u"anim.json"_s);
    json.setContentType(u"application/json"_s);
    QCOMPARE(viewerKindCode(viewerKind(json, ContentReading::Allowed)), quint8(ViewerKind::json));
    FileItem png = missing(u"still.png"_s);
    png.setContentType(u"image/png"_s);
    QCOMPARE(viewerKindCode(viewerKind(png, ContentReading::Allowed)), quint8(ViewerKind::image));

    // Not allowed to read: an animated PNG shows still, a Lottie file as JSON.
    const QString apng = fixturePath(u"refused/anim.png"_s);
    QVERIFY(QDir().mkpath(QFileInfo(apng).path()));
    QVERIFY(QFile::copy(m_media + u"/two.png"_s, apng));
    // The same two-frame picture is an animation in classify, where reading is allowed; only the
    // permission differs.
    QCOMPARE(viewerKindCode(viewerKind(itemFor(apng, keepType), ContentReading::Refused)),
             quint8(ViewerKind::image));
    const QString lottie = fixturePath(u"refused/anim.json"_s);
    // A small file with all five keys, so nothing but the refusal can keep it from counting as
    // Lottie.
    QVERIFY(writeFile(lottie, "{" + lottieKeys + "}"));
    QCOMPARE(viewerKindCode(viewerKind(itemFor(lottie, keepType), ContentReading::Refused)),
             quint8(ViewerKind::json));
}

// The list form has to give the same kinds as single calls, in the order of the items. The mix
// covers a still image, animations and a document for Quick Look.
void ViewerKindTest::batchMatchesSingle()
{
    QList<FileItem> items;
    for (const QString &name : {u"one.gif"_s, u"one.png"_s, u"two.png"_s, u"two.webp"_s})
        items.append(itemFor(m_media + u'/' + name, keepType));
    const QString other = fixturePath(u"batch/z.ods"_s);
    QVERIFY(writeFile(other, "PK"));
    items.append(itemFor(other, keepType));
    const auto kinds = viewerKinds(items);
    // Has to hold before the loop, which indexes both lists with the same number.
    QCOMPARE(kinds.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        QCOMPARE(viewerKindCode(kinds[i]), viewerKindCode(viewerKind(items[i])));
}

// Runs without a GUI application object, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ViewerKindTest)
#include "ViewerKindTest.moc"
