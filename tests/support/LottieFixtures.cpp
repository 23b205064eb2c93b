/*
 * Builds animation documents, zip archives and PNG images in memory. The animation text comes from
 * a template whose capital placeholders are filled in last. The container function sets such text
 * beside a manifest and hands both to the archive writer, which lets libzip write into a memory
 * buffer and then reads that buffer back. No state is shared between calls.
 */
#include "support/LottieFixtures.h"

#include "support/PngImages.h"

#include <QColor>
#include <QImage>
#include <memory>
#include <zip.h>

namespace Vorel::Test {

QByteArray lottieJson(int inPoint,
                      int outPoint,
                      double frameRate,
                      const QByteArray &imageFolder,
                      const QByteArray &imageFile)
{
    const QByteArray square =
        QByteArrayLiteral(R"({"ddd":0,"ind":1,"ty":4,"nm":"square","sr":1,"ks":{)"
                          R"("o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
                          R"("p":{"a":1,"k":[{"t":IN,"s":[40,100,0],"i":{"x":[1],"y":[1]},)"
                          R"("o":{"x":[0],"y":[0]}},{"t":LAST,"s":[160,100,0]}]},)"
                          R"("a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,)"
                          R"("shapes":[{"ty":"gr","it":[)"
                          R"({"ty":"rc","d":1,"s":{"a":0,"k":[40,40]},"p":{"a":0,"k":[0,0]},)"
                          R"("r":{"a":0,"k":0}},)"
                          R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},)"
                          R"({"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},)"
                          R"("s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],)"
                          R"("ip":IN,"op":OUT,"st":0,"bm":0})");
    // Layers are listed topmost first, so the square stays above the picture appended after it.
    QByteArray layers = square;
    QByteArray assets;
    if (!imageFile.isEmpty()) {
        // The "id" here must match the picture layer's "refId" below, or the layer has nothing to
        // draw.
        assets = QByteArrayLiteral(R"({"id":"picture","w":200,"h":200,"u":")") + imageFolder
                 + QByteArrayLiteral(R"(","p":")") + imageFile + QByteArrayLiteral(R"(","e":0})");
        layers += QByteArrayLiteral(
            R"(,{"ddd":0,"ind":2,"ty":2,"nm":"picture","refId":"picture","sr":1,"ks":{)"
            R"("o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[0,0,0]},)"
            R"("a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,)"
            R"("ip":IN,"op":OUT,"st":0,"bm":0})");
    }
    QByteArray json = QByteArrayLiteral(R"({"v":"5.7.4","fr":RATE,"ip":IN,"op":OUT,)"
                                        R"("w":200,"h":200,"nm":"test","ddd":0,"assets":[)")
                      + assets + QByteArrayLiteral(R"(],"layers":[)") + layers
                      + QByteArrayLiteral("]}");
    // The replacements run over the whole text, the image folder and file included, so neither of
    // those may contain RATE, LAST, OUT or IN in capitals.
    json.replace("RATE", QByteArray::number(frameRate));
    // The out point is exclusive, so the last keyframe sits one frame before it: with 0 to 90 the
    // square reaches the right edge in frame 89.
    json.replace("LAST", QByteArray::number(outPoint - 1));
    json.replace("OUT", QByteArray::number(outPoint));
    json.replace("IN", QByteArray::number(inPoint));
    return json;
}

QByteArray lottieContainer(const QByteArray &json,
                           const QList<QPair<QByteArray, QByteArray>> &extra)
{
    QList<QPair<QByteArray, QByteArray>> members = {
        {"manifest.json",
         R"({"version":"1","generator":"test","animations":[{"id":"anim","speed":1}]})"},
        {"animations/anim.json", json},
    };
    // A name in `extra` that repeats one of the two above makes libzip refuse the member, and the
    // result is then empty.
    members += extra;
    return zipArchive(members);
}

QByteArray zipArchive(const QList<QPair<QByteArray, QByteArray>> &members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr)
        return {};
    zip_source_keep(buffer); // read back below, after the archive is closed
    // On success the archive owns one reference to the buffer and gives it up when closed or
    // discarded; the reference kept above is freed separately.
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(buffer);
        return {};
    }
    for (const auto &[name, bytes] : members) {
        // The archive copies nothing until it is closed; the bytes stay alive in
        // `members` until then.
        zip_source_t *member =
            zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (member == nullptr
            || zip_file_add(archive, name.constData(), member, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over a member only when adding it succeeds, so a refused one is
            // still ours to free. Freeing null does nothing.
            zip_source_free(member);
            zip_discard(archive);
            zip_source_free(buffer);
            return {};
        }
    }
    // A failed close leaves the archive open, so it must still be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        return {};
    }
    QByteArray result;
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        result.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_source_read(buffer, result.data(), stat.size);
        // A short read shrinks the result to what arrived, and an error (-1) empties it.
        result.resize(read < 0 ? 0 : qsizetype(read));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return result;
}

QByteArray solidPng(int size, unsigned rgb)
{
    // fromRgb ignores the alpha byte, so 0xFF0000 gives opaque red.
    return solidPngOf(QSize(size, size), QColor::fromRgb(rgb));
}

} // namespace Vorel::Test
