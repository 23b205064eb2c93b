/*
 * Tests the model view from its window down to the WebGL page inside it. Small models are built in
 * code, as glTF, GLB, Draco-compressed and text formats, written to temporary folders and opened
 * in a ModelViewerView. Some tests replace the page with a few lines of script that post chosen
 * messages over the web channel, which checks the view's states, texts and time limit alone.
 * Others load the built page and check that models are served and drawn. The last one lets a page
 * try to reach a loopback server that must see no request.
 */
#include "webviewers/ModelViewerView.h"

#include "support/HttpFixture.h"
#include "support/PngImages.h"
#include "support/TestFiles.h"
#include "support/WebTestMain.h"
#include "web/ModelSchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtEndian>
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <memory>

using namespace Vorel;
using namespace Qt::StringLiterals;

namespace {

// One triangle: positions, then texture coordinates.
QByteArray triangleBuffer()
{
    // The 15 floats are three positions of three and three texture coordinates of two. That makes
    // 36 + 24 = 60 bytes, the numbers that the buffer and its two views in triangleGltf() repeat.
    const float values[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
    return QByteArray(reinterpret_cast<const char *>(values), sizeof values);
}

// Builds the glTF description of the triangle in triangleBuffer(). With no string for the buffer,
// its uri is left out, which in a GLB file means the binary chunk; an empty image name leaves out
// the texture and material altogether.
QJsonObject triangleGltf(const QJsonValue &bufferUri, const QString &imageUri)
{
    QJsonObject buffer{{u"byteLength"_s, 60}};
    if (bufferUri.isString())
        buffer.insert(u"uri"_s, bufferUri);
    QJsonObject primitive{{u"attributes"_s, QJsonObject{{u"POSITION"_s, 0}, {u"TEXCOORD_0"_s, 1}}}};
    // The views cut the buffer at byte 36, and each accessor reads three elements from one view.
    // The glTF format requires min and max for positions, and they must fit the triangle's real
    // bounds.
    QJsonObject gltf{
        {u"asset"_s, QJsonObject{{u"version"_s, u"2.0"_s}}},
        {u"scene"_s, 0},
        {u"scenes"_s, QJsonArray{QJsonObject{{u"nodes"_s, QJsonArray{0}}}}},
        {u"nodes"_s, QJsonArray{QJsonObject{{u"mesh"_s, 0}}}},
        {u"buffers"_s, QJsonArray{buffer}},
        {u"bufferViews"_s,
         QJsonArray{QJsonObject{{u"buffer"_s, 0}, {u"byteOffset"_s, 0}, {u"byteLength"_s, 36}},
                    QJsonObject{{u"buffer"_s, 0}, {u"byteOffset"_s, 36}, {u"byteLength"_s, 24}}}},
        {u"accessors"_s, QJsonArray{QJsonObject{{u"bufferView"_s, 0},
                                                {u"componentType"_s, 5126},
                                                {u"count"_s, 3},
                                                {u"type"_s, u"VEC3"_s},
                                                {u"min"_s, QJsonArray{0, 0, 0}},
                                                {u"max"_s, QJsonArray{1, 1, 0}}},
                                    QJsonObject{{u"bufferView"_s, 1},
                                                {u"componentType"_s, 5126},
                                                {u"count"_s, 3},
                                                {u"type"_s, u"VEC2"_s}}}},
    };
    if (!imageUri.isEmpty()) {
        gltf.insert(u"images"_s, QJsonArray{QJsonObject{{u"uri"_s, imageUri}}});
        gltf.insert(u"textures"_s, QJsonArray{QJsonObject{{u"source"_s, 0}}});
        gltf.insert(u"materials"_s,
                    QJsonArray{QJsonObject{
                        {u"pbrMetallicRoughness"_s,
                         QJsonObject{{u"baseColorTexture"_s, QJsonObject{{u"index"_s, 0}}}}}}});
        // The primitive points at the one material. This has to happen before the primitive is put
        // into the mesh below, since inserting it copies its value and a later change would not
        // reach the model.
        primitive.insert(u"material"_s, 0);
    }
    gltf.insert(u"meshes"_s, QJsonArray{QJsonObject{{u"primitives"_s, QJsonArray{primitive}}}});
    return gltf;
}

// Fills up to a multiple of four, the alignment GLB requires of its chunks: 61 bytes become 64,
// while 60 or none stay as they are. The fill differs by chunk, since JSON may end in spaces but
// not in zero bytes.
QByteArray padded(QByteArray bytes, char fill)
{
    while (bytes.size() % 4)
        bytes.append(fill);
    return bytes;
}

void appendWord(QByteArray &out, quint32 value)
{
    // GLB numbers are little-endian whatever the machine's own order, so the value is converted
    // before its four bytes are copied.
    value = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&value), 4);
}

// Packs the triangle into one GLB file: a 12-byte header, then the JSON chunk and the binary
// chunk, each after its own 8-byte header.
QByteArray glb()
{
    const QByteArray json = padded(
        QJsonDocument(triangleGltf(QJsonValue(), QString())).toJson(QJsonDocument::Compact), ' ');
    const QByteArray bin = padded(triangleBuffer(), '\0');
    QByteArray out = "glTF";
    appendWord(out, 2);
    // The total covers the whole file, this header included, and uses the padded sizes. With 600
    // bytes of JSON and the 60 of the triangle it would be 12 + 8 + 600 + 8 + 60 = 688.
    appendWord(out, 12 + 8 + json.size() + 8 + bin.size());
    appendWord(out, json.size());
    appendWord(out, 0x4E4F534A);
    out += json;
    appendWord(out, bin.size());
    appendWord(out, 0x004E4942);
    out += bin;
    return out;
}

QByteArray png() { return Test::solidPngOf(QSize(8, 8), Qt::red); }

// A square of two triangles, its positions compressed with Draco's encoder.
QByteArray dracoSquare(quint32 *positionId)
{
    draco::TriangleSoupMeshBuilder builder;
    // The builder needs the number of faces before attributes are added and faces are set.
    builder.Start(2);
    const int position =
        builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    // Corners 0 and 2 belong to both faces, so the six face corners come down to four vertices.
    // The accessors in dracoGltf() state exactly that, four positions and six indices.
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    builder.SetAttributeValuesForFace(position, draco::FaceIndex(0), corners[0], corners[1],
                                      corners[2]);
    builder.SetAttributeValuesForFace(position, draco::FaceIndex(1), corners[0], corners[2],
                                      corners[3]);
    // The position's unique id goes to the caller because the compressed data knows its attributes
    // by that id, and the glTF extension has to name it. A failed build or encoding gives an empty
    // array, which the test checks before using the id.
    const std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
    if (!mesh)
        return {};
    *positionId = mesh->attribute(position)->unique_id();
    draco::Encoder encoder;
    draco::EncoderBuffer out;
    if (!encoder.EncodeMeshToBuffer(*mesh, &out).ok())
        return {};
    // The bytes are copied because the encoder's buffer is gone when the function returns.
    return QByteArray(out.data(), qsizetype(out.size()));
}

// A glTF model whose one mesh is the Draco-compressed `compressed`; its buffer is `uri`
// when one is given, the GLB's own otherwise.
QJsonObject dracoGltf(qsizetype compressedSize, quint32 positionId, const QString &uri)
{
    // The length is that of the compressed data without padding. Inside a GLB the chunk may be up
    // to three bytes longer, which the format allows.
    QJsonObject buffer{{u"byteLength"_s, double(compressedSize)}};
    if (!uri.isEmpty())
        buffer.insert(u"uri"_s, uri);
    // Listed as required as well as used, so a loader that cannot decode Draco must refuse the
    // model.
    const QJsonArray draco{u"KHR_draco_mesh_compression"_s};
    // The accessors named here only describe the decoded result and have no buffer view of their
    // own; the data comes from view 0 through the extension. There POSITION maps to the Draco id,
    // not to an accessor number.
    const QJsonObject primitive{
        {u"attributes"_s, QJsonObject{{u"POSITION"_s, 0}}},
        {u"indices"_s, 1},
        {u"extensions"_s,
         QJsonObject{{u"KHR_draco_mesh_compression"_s,
                      QJsonObject{{u"bufferView"_s, 0},
                                  {u"attributes"_s,
                                   QJsonObject{{u"POSITION"_s, double(positionId)}}}}}}}};
    return QJsonObject{
        {u"asset"_s, QJsonObject{{u"version"_s, u"2.0"_s}}},
        {u"extensionsUsed"_s, draco},
        {u"extensionsRequired"_s, draco},
        {u"scene"_s, 0},
        {u"scenes"_s, QJsonArray{QJsonObject{{u"nodes"_s, QJsonArray{0}}}}},
        {u"nodes"_s, QJsonArray{QJsonObject{{u"mesh"_s, 0}}}},
        {u"meshes"_s, QJsonArray{QJsonObject{{u"primitives"_s, QJsonArray{primitive}}}}},
        {u"buffers"_s, QJsonArray{buffer}},
        {u"bufferViews"_s,
         QJsonArray{QJsonObject{{u"buffer"_s, 0}, {u"byteLength"_s, double(compressedSize)}}}},
        {u"accessors"_s, QJsonArray{QJsonObject{{u"componentType"_s, 5126},
                                                {u"count"_s, 4},
                                                {u"type"_s, u"VEC3"_s},
                                                {u"min"_s, QJsonArray{0, 0, 0}},
                                                {u"max"_s, QJsonArray{1, 1, 0}}},
                                    QJsonObject{{u"componentType"_s, 5125},
                                                {u"count"_s, 6},
                                                {u"type"_s, u"SCALAR"_s}}}},
    };
}

// Lays out the same GLB file as glb() but for a given description and binary part. The description
// has to state the binary's length before padding, since nothing here checks one against the
// other.
QByteArray glbOf(const QJsonObject &gltf, const QByteArray &binary)
{
    const QByteArray json = padded(QJsonDocument(gltf).toJson(QJsonDocument::Compact), ' ');
    const QByteArray bin = padded(binary, '\0');
    QByteArray out = "glTF";
    appendWord(out, 2);
    appendWord(out, 12 + 8 + json.size() + 8 + bin.size());
    appendWord(out, json.size());
    appendWord(out, 0x4E4F534A);
    out += json;
    appendWord(out, bin.size());
    appendWord(out, 0x004E4942);
    out += bin;
    return out;
}

// How many of the view's sampled pixels differ from its corner's: the model drawn.
int drawnPixels(QWidget *view)
{
    const QImage frame = view->grab().toImage();
    // The corner must be bare page: if the model reached it, the model's colour would be taken for
    // the background.
    const QRgb background = frame.pixel(2, 2);
    int differing = 0;
    // One pixel in every four each way is enough and keeps the count fast. A frame of 480 by 360
    // pixels gives 120 × 90 = 10,800 samples, of which the tests ask for more than 20 to differ.
    for (int y = 0; y < frame.height(); y += 4) {
        for (int x = 0; x < frame.width(); x += 4)
            differing += frame.pixel(x, y) != background ? 1 : 0;
    }
    return differing;
}

} // namespace

// The model view on the real page and Mesa's software WebGL, and on small pages of the
// test's own for the view's side of the conversation.
class ModelViewerViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pageMessages_data();
    void pageMessages();
    void missingPage();
    void silentPageStopsTheSpinner();
    void models_data();
    void models();
    void dracoCompressedModelsOpen_data();
    void dracoCompressedModelsOpen();
    void pageReachesNoNetwork_data();
    void pageReachesNoNetwork();

private:
    // Holds the models for the tests that bring their own page. Tests on the built page write to a
    // folder of their own, so that a model finds just the files meant for it.
    QTemporaryDir m_dir;
};

void ModelViewerViewTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Checked up front because a failure here keeps Qt Test from running the other tests, which
    // would otherwise wait out their long time limits one by one.
    QVERIFY2(QFile::exists(QFile::decodeName(VOREL_VIEWER3D_DIR) + u"/index.html"_s),
             "the 3D page has not been built");
}

void ModelViewerViewTest::pageMessages_data()
{
    QTest::addColumn<QString>("reply"); // what the page's open() posts, as script
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status"); // empty: the status line is hidden

    QTest::newRow("loaded") << u"post({type: 'loaded'})"_s << int(ModelViewerView::State::shown)
                            << QString();
    QTest::newRow("error without message")
        << u"post({type: 'error'})"_s << int(ModelViewerView::State::failed)
        << u"This model can’t be shown."_s;
    // The tags must come back as they were sent: a message from the page is text to show and not
    // markup to interpret.
    QTest::newRow("error with message")
        << u"post({type: 'error', message: '<b>No</b> faces'})"_s
        << int(ModelViewerView::State::failed) << u"<b>No</b> faces"_s;
    // A bare string, a missing type, a type that is no string and an unknown type are sent ahead
    // of one valid error. As the test allows a single state change, any of them taking effect
    // would fail it.
    QTest::newRow("malformed messages change nothing")
        << u"post('loaded'); post({kind: 'loaded'}); post({type: 7}); post({type: 'other'});"
           " post({type: 'error', message: 'last'})"_s
        << int(ModelViewerView::State::failed) << u"last"_s;
    // The name arrives as it is and the address percent-encoded.
    QTest::newRow("open arguments")
        << u"post({type: 'error', message: url + '|' + name})"_s
        << int(ModelViewerView::State::failed)
        << u"viewer://app/model/my%20model%20%232.glb|my model #2.glb"_s;
}

void ModelViewerViewTest::pageMessages()
{
    QFETCH(QString, reply);
    QFETCH(int, state);
    QFETCH(QString, status);
    QTemporaryDir page;
    QVERIFY(page.isValid());
    // The order in the script matters. window.viewer exists before the channel does, and bridge is
    // set before 'ready' is posted, so when the view hears 'ready' and calls open(), the reply has
    // both to work with. The row's reply becomes the body of open().
    QVERIFY(
        Test::writeFile(page.filePath(u"index.html"_s),
                        u"<!DOCTYPE html><script src='qwebchannel.js'></script><script>"
                        "let bridge = null; function post(m) { bridge.post(m); }"
                        "window.viewer = { open(url, name) { %1 } };"
                        "new QWebChannel(qt.webChannelTransport, c => { bridge = c.objects.viewer;"
                        " post({type: 'ready'}); });</script>"_s.arg(reply)
                            .toUtf8()));
    QVERIFY(Test::writeFile(m_dir.filePath(u"my model #2.glb"_s), glb()));

    ModelViewerView view(QUrl::fromLocalFile(m_dir.filePath(u"my model #2.glb"_s)),
                         QFile::encodeName(page.path()));
    // No events have run since the constructor, so this is the view's first state, before the page
    // has said anything.
    QCOMPARE(view.statusText(), u"Loading model…"_s);
    QVERIFY(view.isSpinnerShown());
    QSignalSpy changed(&view, &ModelViewerView::stateChanged);
    QVERIFY(changed.wait(60000));
    // One change in all: neither 'ready' nor an ignored message may count as one.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(int(view.state()), state);
    QCOMPARE(view.isStatusShown(), !status.isEmpty());
    QVERIFY(!view.isSpinnerShown());
    if (!status.isEmpty())
        QCOMPARE(view.statusText(), status);

    // Once stopped, the page can no longer reach the view.
    view.stopViewer();
    // The same message that would show a model while the view is live must now bring no signal
    // within half a second.
    view.webView()->page()->runJavaScript(u"post({type: 'loaded'})"_s);
    QVERIFY(!changed.wait(500));
}

void ModelViewerViewTest::missingPage()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // The page folder has no index.html, so no script can run to report a failure. The view has to
    // notice the failed load itself and show its general text.
    ModelViewerView view(QUrl::fromLocalFile(m_dir.filePath(u"duck.glb"_s)),
                         QFile::encodeName(empty.path()));
    QSignalSpy changed(&view, &ModelViewerView::stateChanged);
    QVERIFY(changed.wait(60000));
    QCOMPARE(view.state(), ModelViewerView::State::failed);
    QCOMPARE(view.statusText(), u"This model can’t be shown."_s);
}

// A page told to open the model that never reports back: the spinner stops with a reason
// instead of turning for as long as the window is open, and a late report still counts.
void ModelViewerViewTest::silentPageStopsTheSpinner()
{
    QTemporaryDir page;
    QVERIFY(page.isValid());
    // This page announces itself as ready but its open() does nothing, so after that the time
    // limit alone can end the waiting.
    QVERIFY(Test::writeFile(page.filePath(u"index.html"_s),
                            "<!DOCTYPE html><script src='qwebchannel.js'></script><script>"
                            "let bridge = null; function post(m) { bridge.post(m); }"
                            "window.viewer = { open(url, name) {} };"
                            "new QWebChannel(qt.webChannelTransport, c => {"
                            " bridge = c.objects.viewer; post({type: 'ready'}); });</script>"));
    QVERIFY(Test::writeFile(m_dir.filePath(u"quiet.glb"_s), glb()));
    ModelViewerView view(QUrl::fromLocalFile(m_dir.filePath(u"quiet.glb"_s)),
                         QFile::encodeName(page.path()));
    // The limit is shortened before any events run, so that it already holds when the page is told
    // to open the model.
    view.setReplyLimitMs(1000);
    QSignalSpy changed(&view, &ModelViewerView::stateChanged);
    QVERIFY(changed.wait(60000));
    QCOMPARE(view.state(), ModelViewerView::State::failed);
    QVERIFY(!view.isSpinnerShown());
    QCOMPARE(view.statusText(), u"This model took too long to load."_s);

    // The view has failed but was not stopped, so the channel still works and the report moves it
    // from failed to shown.
    view.webView()->page()->runJavaScript(u"post({type: 'loaded'})"_s);
    QVERIFY(changed.wait(10000));
    QCOMPARE(view.state(), ModelViewerView::State::shown);
    QVERIFY(!view.isStatusShown());
}

void ModelViewerViewTest::models_data()
{
    QTest::addColumn<QString>("name");
    // A model that loads without its texture or material could still count as shown, so these
    // files are checked by name among the answered requests.
    QTest::addColumn<QStringList>("alsoServed"); // files the model names, served with 200
    QTest::addColumn<bool>("shows");

    QTest::newRow("glb") << u"triangle.glb"_s << QStringList() << true;
    QTest::newRow("gltf, buffer, texture in a subfolder")
        << u"textured.gltf"_s << QStringList{u"/model/buffer.bin"_s, u"/model/maps/red.png"_s}
        << true;
    QTest::newRow("obj with materials") << u"box.obj"_s << QStringList{u"/model/box.mtl"_s} << true;
    QTest::newRow("stl") << u"part.stl"_s << QStringList() << true;
    QTest::newRow("ply") << u"scan.ply"_s << QStringList() << true;
    QTest::newRow("usda") << u"stage.usda"_s << QStringList() << true;
    QTest::newRow("name with spaces and hash") << u"my model #2.glb"_s << QStringList() << true;
    QTest::newRow("broken") << u"broken.glb"_s << QStringList() << false;
}

void ModelViewerViewTest::models()
{
    QFETCH(QString, name);
    QFETCH(QStringList, alsoServed);
    QFETCH(bool, shows);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    // Every row writes all the files, though it opens one, so the model finds its companions
    // beside it under the names it uses.
    QVERIFY(Test::writeFile(folder + u"/triangle.glb"_s, glb()));
    QVERIFY(Test::writeFile(folder + u"/my model #2.glb"_s, glb()));
    // The file begins with the right four letters but has no valid header after them, so it fails
    // in the parser and not for want of a known format.
    QVERIFY(Test::writeFile(folder + u"/broken.glb"_s, "glTF but not really"));
    QVERIFY(Test::writeFile(folder + u"/buffer.bin"_s, triangleBuffer()));
    QVERIFY(Test::writeFile(folder + u"/maps/red.png"_s, png()));
    QVERIFY(
        Test::writeFile(folder + u"/textured.gltf"_s,
                        QJsonDocument(triangleGltf(u"buffer.bin"_s, u"maps/red.png"_s)).toJson()));
    // OBJ counts vertices from 1, so the face is 1 2 3. The PLY file below counts from 0 and puts
    // the number of corners first, hence 3 0 1 2 for the same triangle.
    QVERIFY(Test::writeFile(folder + u"/box.obj"_s,
                            "mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n"));
    QVERIFY(Test::writeFile(folder + u"/box.mtl"_s, "newmtl red\nKd 1 0 0\n"));
    QVERIFY(Test::writeFile(folder + u"/part.stl"_s,
                            "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                            "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid part\n"));
    QVERIFY(Test::writeFile(folder + u"/scan.ply"_s,
                            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                            "property float y\nproperty float z\nelement face 1\n"
                            "property list uchar int vertex_indices\nend_header\n"
                            "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"));
    QVERIFY(Test::writeFile(folder + u"/stage.usda"_s,
                            "#usda 1.0\n\ndef Xform \"root\"\n{\n    def Mesh \"triangle\"\n    {\n"
                            "        int[] faceVertexCounts = [3]\n"
                            "        int[] faceVertexIndices = [0, 1, 2]\n"
                            "        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n"
                            "    }\n}\n"));

    ModelViewerView view(QUrl::fromLocalFile(folder + u'/' + name), VOREL_VIEWER3D_DIR);
    // Both spies are connected before events run, so the first request for the page and the state
    // change are caught.
    QSignalSpy answered(view.schemeHandler(), &FolderSchemeHandler::requestAnswered);
    QSignalSpy changed(&view, &ModelViewerView::stateChanged);
    // The view gets a size and is shown because the page needs a visible surface to draw on.
    view.resize(480, 360);
    view.show();
    QVERIFY(changed.wait(90000));
    QCOMPARE(view.state(), shows ? ModelViewerView::State::shown : ModelViewerView::State::failed);
    if (!shows) {
        QCOMPARE(view.statusText(), u"This model can’t be shown."_s);
        return;
    }
    QVERIFY(!view.isStatusShown());
    // Drawn, with no GPU: the software renderer's WebGL paints the model over the
    // page's plain background.
    if (name == u"triangle.glb") {
        QTRY_VERIFY_WITH_TIMEOUT(drawnPixels(view.webView()) > 20, 30000);
    }
    // Keeps the paths answered with 200. path() gives them decoded, so a name with spaces and a
    // hash compares as it is on disk.
    QStringList served;
    for (const QList<QVariant> &answer : answered) {
        if (answer.at(1).toInt() == 200)
            served.append(answer.at(0).toUrl().path());
    }
    QVERIFY2(served.contains(u"/model/"_s + name), qPrintable(served.join(u", "_s)));
    for (const QString &path : alsoServed)
        QVERIFY2(served.contains(path), qPrintable(served.join(u", "_s)));
}

void ModelViewerViewTest::dracoCompressedModelsOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shows");
    QTest::newRow("glb") << u"square.glb"_s << true;
    QTest::newRow("gltf, buffer beside it") << u"square.gltf"_s << true;
    QTest::newRow("damaged compressed mesh") << u"damaged.glb"_s << false;
}

// A glTF model whose meshes are compressed with Draco opens: the program decodes them and
// hands the page plain buffers. One whose compressed data is damaged says it can't be
// shown, as any broken model does.
void ModelViewerViewTest::dracoCompressedModelsOpen()
{
    QFETCH(QString, name);
    QFETCH(bool, shows);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Filled in by dracoSquare(); both descriptions below need it to name the position attribute
    // within the compressed data.
    quint32 positionId = 0;
    const QByteArray compressed = dracoSquare(&positionId);
    QVERIFY(!compressed.isEmpty());
    QVERIFY(Test::writeFile(dir.filePath(u"square.glb"_s),
                            glbOf(dracoGltf(compressed.size(), positionId, QString()), compressed)));
    QVERIFY(Test::writeFile(dir.filePath(u"square.bin"_s), compressed));
    QVERIFY(Test::writeFile(
        dir.filePath(u"square.gltf"_s),
        QJsonDocument(dracoGltf(compressed.size(), positionId, u"square.bin"_s)).toJson()));
    // The first eight bytes stay, so the data still starts like a Draco mesh, and the rest is
    // overwritten by a fixed pattern: 0xAD at index 8, 0xAC at 9. The size does not change, so the
    // lengths in the glTF remain true and the decoder is what must fail.
    QByteArray damaged = compressed;
    for (qsizetype i = 8; i < damaged.size(); ++i)
        damaged[i] = char(0xA5 ^ i);
    QVERIFY(Test::writeFile(dir.filePath(u"damaged.glb"_s),
                            glbOf(dracoGltf(damaged.size(), positionId, QString()), damaged)));

    ModelViewerView view(QUrl::fromLocalFile(dir.filePath(name)), VOREL_VIEWER3D_DIR);
    QSignalSpy changed(&view, &ModelViewerView::stateChanged);
    view.resize(480, 360);
    view.show();
    QVERIFY(changed.wait(90000));
    if (!shows) {
        QCOMPARE(view.state(), ModelViewerView::State::failed);
        QCOMPARE(view.statusText(), u"This model can’t be shown."_s);
        return;
    }
    QCOMPARE(view.state(), ModelViewerView::State::shown);
    QVERIFY(!view.isStatusShown());
    // The state says only that the page reported success. Counting pixels shows that the decoded
    // mesh really holds something to draw.
    QTRY_VERIFY_WITH_TIMEOUT(drawnPixels(view.webView()) > 20, 30000);
}

void ModelViewerViewTest::pageReachesNoNetwork_data()
{
    QTest::addColumn<bool>("isModelPage");
    QTest::newRow("model page") << true;
    // A page with no content policy of its own: only the profile stands in the way.
    QTest::newRow("page without a policy") << false;
}

void ModelViewerViewTest::pageReachesNoNetwork()
{
    QFETCH(bool, isModelPage);
    // The server answers every request with 200, so any request that got out would succeed and be
    // recorded.
    Test::HttpFixture server(
        [](const QByteArray &) { return Test::HttpFixture::response(200, "x"); });
    QVERIFY(server.isListening());
    const QString origin = u"http://127.0.0.1:%1"_s.arg(server.port());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A model that names its buffer and texture on the loopback server.
    QJsonObject gltf = triangleGltf(QString(origin + u"/buffer.bin"_s), origin + u"/red.png"_s);
    QVERIFY(Test::writeFile(dir.filePath(u"remote.gltf"_s), QJsonDocument(gltf).toJson()));
    QTemporaryDir bare;
    QVERIFY(bare.isValid());
    // Stands in for the built page without a content policy. It answers every open() with an
    // error, so the view ends up failed in both rows and the rest of the test is the same for
    // them.
    QVERIFY(
        Test::writeFile(bare.filePath(u"index.html"_s),
                        "<!DOCTYPE html><script src='qwebchannel.js'></script><script>"
                        "new QWebChannel(qt.webChannelTransport, c => {"
                        " window.viewer = { open() { c.objects.viewer.post({type: 'error'}); } };"
                        " c.objects.viewer.post({type: 'ready'}); });</script>"));

    ModelViewerView view(QUrl::fromLocalFile(dir.filePath(u"remote.gltf"_s)),
                         isModelPage ? QByteArray(VOREL_VIEWER3D_DIR)
                                     : QFile::encodeName(bare.path()));
    // Waiting for the failure first makes sure the page is loaded and running scripts before it is
    // asked to try the network.
    QSignalSpy changed(&view, &ModelViewerView::stateChanged);
    view.resize(480, 360);
    view.show();
    QVERIFY(changed.wait(90000));
    QCOMPARE(view.state(), ModelViewerView::State::failed); // its buffer cannot be had

    // The page itself tries every way out; each must fail.
    QWebEnginePage *page = view.webView()->page();
    // allSettled() waits for all five tries and does not reject when one fails, so the title is
    // set once and lists one status for each. Image, XMLHttpRequest and WebSocket report through
    // events and are therefore wrapped in promises.
    page->runJavaScript(
        u"Promise.allSettled(["
        " fetch('%1/fetch'),"
        " new Promise((ok, no) => { const i = new Image(); i.onload = ok; i.onerror = no;"
        "   i.src = '%1/image.png'; }),"
        " new Promise((ok, no) => { const x = new XMLHttpRequest(); x.onload = ok;"
        "   x.onerror = no; x.open('GET', '%1/xhr'); x.send(); }),"
        " fetch('file:///etc/hostname'),"
        " new Promise((ok, no) => { const w = new WebSocket('%2/socket'); w.onopen = ok;"
        "   w.onerror = no; }),"
        "]).then(r => document.title = 'tried:' + r.map(s => s.status).join(','))"_s.arg(
            origin, u"ws://127.0.0.1:%1"_s.arg(server.port())));
    QTRY_VERIFY_WITH_TIMEOUT(page->title().startsWith(u"tried:"_s), 60000);
    QCOMPARE(page->title(), u"tried:rejected,rejected,rejected,rejected,rejected"_s);
    // A rejection alone proves too little: the browser also rejects a cross-origin answer that it
    // did fetch. The empty list shows that no request left the page, those for the model's own
    // buffer and texture included.
    QVERIFY2(server.requests().isEmpty(), server.requests().value(0).constData());
}

VOREL_WEB_TEST_MAIN(ModelViewerViewTest, "--no-sandbox")
#include "ModelViewerViewTest.moc"
