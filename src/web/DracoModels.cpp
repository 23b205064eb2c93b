/*
 * Turns a glTF model whose meshes are Draco-compressed into one GLB with plain buffers, all of it
 * in memory. The source is split into JSON and an optional binary chunk, and a model without the
 * extension is left alone. PlainModel then works in a fixed order: it joins the buffers into one
 * block of bytes, appends the decoded vertices and indices behind them, and finally writes JSON
 * and block out together. Views and accessors are edited in arrays apart from the JSON until that
 * last step. Sizes are checked against the limits along the way, and a failure ends the whole
 * conversion with an error.
 */
#include "web/DracoModels.h"

#include "platform/FileBytes.h"
#include "platform/LocalPath.h"
#include "web/SchemeFiles.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QtEndian>
#include <cstring>
#include <draco/compression/decode.h>
#include <draco/core/decoder_buffer.h>
#include <draco/mesh/mesh.h>
#include <draco/point_cloud/point_cloud.h>
#include <memory>
#include <vector>

namespace Vorel {

namespace {

const QLatin1StringView dracoExtension("KHR_draco_mesh_compression");
constexpr quint32 glbMagic = 0x46546C67; // "glTF"
constexpr quint32 jsonChunk = 0x4E4F534A;
constexpr quint32 binaryChunk = 0x004E4942;

// The context is passed by hand because free functions have no class to take it from; translations
// of these messages are looked up under it.
QString tr(const char *text) { return QCoreApplication::translate("Vorel::DracoModels", text); }

// Every failure shows the same sentence to the user; what went wrong in particular travels as the
// detail.
Error unreadable(const QString &detail)
{
    return makeError(Error::Code::ReadUnknown, tr("This model’s compressed meshes can’t be read."),
                     detail);
}

// Reads a little-endian word at any offset, aligned or not. There is no bounds check here: the
// caller must know that at + 4 lies within the bytes.
quint32 wordAt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void appendWord(QByteArray &out, quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), 4);
}

// The fill depends on what is padded: zeros for binary data, spaces for JSON, where trailing white
// space still parses. A size that is already a multiple of four stays as it is.
void padTo4(QByteArray &bytes, char fill)
{
    while (bytes.size() % 4 != 0)
        bytes.append(fill);
}

// A model's parts as read: its JSON, and the binary chunk of a GLB.
struct ModelParts
{
    QJsonObject json;
    // Empty when the model is plain JSON or a GLB without a binary chunk, which differs from a
    // chunk that is present but has no bytes.
    std::optional<QByteArray> binary;
};

Result<ModelParts> partsOf(const QByteArray &bytes)
{
    ModelParts parts;
    QByteArray json = bytes;
    if (bytes.size() >= 12 && wordAt(bytes, 0) == glbMagic) {
        // Held in 64 bits, so that the sums with offsets below can't wrap around as 32-bit ones
        // could.
        const qint64 length = wordAt(bytes, 8);
        // Only version 2 is read. The shortest length accepted is 20: the 12-byte header and the
        // 8-byte header of one chunk. Bytes past the stated length are ignored.
        if (wordAt(bytes, 4) != 2 || length > bytes.size() || length < 20)
            return Unexpected(unreadable(tr("The binary model’s header is damaged.")));
        // Leaves a null array, which the loop uses as the sign that no JSON chunk has been found
        // yet. If none turns up, parsing the null array fails and the model is refused.
        json.clear();
        // Chunks one after the other: the JSON first, then at most one binary chunk.
        for (qint64 at = 12; at + 8 <= length;) {
            const qint64 chunkLength = wordAt(bytes, qsizetype(at));
            const quint32 type = wordAt(bytes, qsizetype(at + 4));
            // Compared by subtraction against what is left after this chunk's header; the loop
            // condition guarantees that the right side isn't negative.
            if (chunkLength > length - at - 8)
                return Unexpected(unreadable(tr("The binary model’s chunks are damaged.")));
            const QByteArray chunk = bytes.mid(qsizetype(at + 8), qsizetype(chunkLength));
            // The first chunk of each kind wins; later duplicates and chunks of other types are
            // skipped over.
            if (type == jsonChunk && json.isNull())
                json = chunk;
            else if (type == binaryChunk && !parts.binary)
                parts.binary = chunk;
            // The next chunk starts on a multiple of four even if this one's length isn't one: a
            // length of 5 moves on by 8 + 8 bytes.
            at += 8 + ((chunkLength + 3) & ~qint64(3));
        }
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        return Unexpected(unreadable(error.errorString()));
    parts.json = document.object();
    return parts;
}

// Looks at the two declaration lists first, as they are short, then at each primitive, so a model
// that uses the extension without declaring it is still found. A missing or mistyped key reads as
// an empty array or object and simply doesn't match.
bool usesDraco(const QJsonObject &json)
{
    for (const QString &key : {QStringLiteral("extensionsUsed"), QStringLiteral("extensionsRequired")}) {
        for (const QJsonValue &name : json.value(key).toArray()) {
            if (name.toString() == dracoExtension)
                return true;
        }
    }
    for (const QJsonValue &mesh : json.value(QLatin1String("meshes")).toArray()) {
        for (const QJsonValue &primitive :
             mesh.toObject().value(QLatin1String("primitives")).toArray()) {
            if (primitive.toObject()
                    .value(QLatin1String("extensions"))
                    .toObject()
                    .contains(dracoExtension))
                return true;
        }
    }
    return false;
}

// The bytes of one buffer: the GLB's own chunk, a data URI, or a file beside the model,
// confined to its folder.
Result<QByteArray> bufferBytes(const QJsonObject &buffer,
                               bool isFirst,
                               const ModelParts &parts,
                               const QByteArray &root,
                               qint64 room)
{
    // A missing or non-numeric length becomes -1 and is refused. `room` is what the model's
    // buffers may still take together, so the check comes before any data is read or decoded.
    const qint64 declared = buffer.value(QLatin1String("byteLength")).toDouble(-1);
    if (declared < 0 || declared > room)
        return Unexpected(unreadable(tr("The model’s buffers are too large.")));
    QByteArray bytes;
    const QJsonValue uri = buffer.value(QLatin1String("uri"));
    if (!uri.isString()) {
        // Only the first buffer may go without a URI, since that is how glTF refers to the GLB's
        // binary chunk.
        if (!isFirst || !parts.binary)
            return Unexpected(unreadable(tr("A buffer of the model has no data.")));
        bytes = *parts.binary;
    } else if (const QString text = uri.toString(); text.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = text.indexOf(u',');
        // Four base64 characters give three bytes, so the decoded size is estimated from the text
        // and refused before memory is spent on it. The extra 3 leaves slack for padding
        // characters and rounding.
        if (comma < 0 || !text.left(comma).endsWith(QLatin1String(";base64"))
            || (text.size() - comma) / 4 * 3 > room + 3)
            return Unexpected(unreadable(tr("A buffer of the model has no data.")));
        bytes = QByteArray::fromBase64(text.mid(comma + 1).toLatin1());
    } else {
        // The URI is percent-encoded, while files are looked up by their raw bytes:
        // "my%20mesh.bin" names "my mesh.bin".
        const QByteArray relative = QByteArray::fromPercentEncoding(text.toUtf8());
        const SchemeFile file = resolveSchemeFile(root, relative, true);
        if (file.status != SchemeFile::ok)
            return Unexpected(unreadable(tr("A buffer of the model can’t be found.")));
        std::optional<QByteArray> read = readFileBytes(urlFromLocalPath(file.path), room);
        if (!read)
            return Unexpected(unreadable(tr("A buffer of the model can’t be read.")));
        bytes = std::move(*read);
    }
    // Longer data is cut to the declared length, shorter data is an error. A GLB chunk is often a
    // little longer because of its padding: with 10 bytes declared and a chunk of 12, the last 2
    // are dropped.
    if (bytes.size() < declared)
        return Unexpected(unreadable(tr("A buffer of the model is shorter than it says.")));
    bytes.truncate(qsizetype(declared));
    return bytes;
}

// Returns 0 for types it doesn't handle, the matrix types among them; decodePrimitive refuses the
// attribute then. The largest result, 4, is also the size of the array that appendValues converts
// into.
int componentCount(const QString &type)
{
    if (type == u"SCALAR")
        return 1;
    if (type == u"VEC2")
        return 2;
    if (type == u"VEC3")
        return 3;
    if (type == u"VEC4")
        return 4;
    return 0;
}

// The codes are glTF's component types. It must accept the same ones as appendAttribute: this size
// is used for the limit and the stride, that switch for the bytes actually written.
int componentBytes(int componentType)
{
    switch (componentType) {
    case 5120: // BYTE
    case 5121: // UNSIGNED_BYTE
        return 1;
    case 5122: // SHORT
    case 5123: // UNSIGNED_SHORT
        return 2;
    case 5125: // UNSIGNED_INT
    case 5126: // FLOAT
        return 4;
    default:
        return 0;
    }
}

// Appends one value per point, converted to T, in point order. Draco stores equal values once and
// maps points to them, so the mapping is undone here and the result can be indexed by point. On
// failure `out` keeps its grown size; the caller gives up the whole model, so nothing is rolled
// back.
template <typename T>
bool appendValues(QByteArray &out,
                  const draco::PointAttribute &attribute,
                  quint32 points,
                  int components)
{
    // Each element starts on a multiple of four bytes, as glTF asks of vertex data.
    const qsizetype element = (qsizetype(sizeof(T)) * components + 3) & ~qsizetype(3);
    // The whole range is grown at once and zero-filled, which leaves the padding after short
    // elements zero. Three unsigned bytes, for example, take 4 bytes, the last one 0.
    const qsizetype start = out.size();
    out.resize(start + element * qsizetype(points), '\0');
    T value[4] = {};
    for (quint32 point = 0; point < points; ++point) {
        const draco::AttributeValueIndex index = attribute.mapped_index(draco::PointIndex(point));
        // The mapped index comes from the file's data, so it is checked against the number of
        // stored values before one is read.
        if (index.value() >= attribute.size()
            || !attribute.ConvertValue<T>(index, int8_t(components), value))
            return false;
        std::memcpy(out.data() + start + element * point, value, sizeof(T) * size_t(components));
    }
    return true;
}

// Picks the C++ type for a component type known only at run time. False means either an unknown
// type or a value that couldn't be converted.
bool appendAttribute(QByteArray &out,
                     const draco::PointAttribute &attribute,
                     quint32 points,
                     int componentType,
                     int components)
{
    switch (componentType) {
    case 5120:
        return appendValues<qint8>(out, attribute, points, components);
    case 5121:
        return appendValues<quint8>(out, attribute, points, components);
    case 5122:
        return appendValues<qint16>(out, attribute, points, components);
    case 5123:
        return appendValues<quint16>(out, attribute, points, components);
    case 5125:
        return appendValues<quint32>(out, attribute, points, components);
    case 5126:
        return appendValues<float>(out, attribute, points, components);
    default:
        return false;
    }
}

// The model being made: its JSON's arrays and its binary chunk.
class PlainModel
{
public:
    // Views and accessors are copied out of the JSON so that they can be changed and appended to;
    // the copies inside m_json are stale from then on until glb() puts the arrays back.
    PlainModel(const QJsonObject &json, const DracoModelLimits &limits)
        : m_json(json)
        , m_limits(limits)
        , m_views(json.value(QLatin1String("bufferViews")).toArray())
        , m_accessors(json.value(QLatin1String("accessors")).toArray())
    {
    }

    // Every buffer of the model, one after the other in the binary chunk; each view
    // moved to where its buffer now starts.
    Result<void> takeBuffers(const ModelParts &parts, const QByteArray &root)
    {
        const QJsonArray buffers = m_json.value(QLatin1String("buffers")).toArray();
        QList<qint64> starts;
        for (qsizetype i = 0; i < buffers.size(); ++i) {
            // Padding counts against the room as well, since the room is measured from the joined
            // block's size.
            Result<QByteArray> bytes =
                bufferBytes(buffers.at(i).toObject(), i == 0, parts, root,
                            m_limits.bufferBytes - m_binary.size());
            if (!bytes)
                return Unexpected(bytes.error());
            // Recorded before the bytes are appended. Buffers of 10 and 20 bytes start at 0 and
            // 12, and a view at offset 4 of the second one moves to 16.
            starts.append(m_binary.size());
            m_binary += *bytes;
            padTo4(m_binary, '\0');
        }
        // Marks where the model's own data ends. Everything behind this point is decoded data, and
        // both the decoded limit and the check on compressed views are measured from here.
        m_bufferBytes = m_binary.size();
        for (qsizetype i = 0; i < m_views.size(); ++i) {
            QJsonObject view = m_views.at(i).toObject();
            const int buffer = view.value(QLatin1String("buffer")).toInt(-1);
            const qint64 offset = view.value(QLatin1String("byteOffset")).toDouble(0);
            const qint64 length = view.value(QLatin1String("byteLength")).toDouble(-1);
            // A view must end before the next buffer starts, or before the end of the block for
            // the last buffer. The few padding bytes after a buffer count as part of it.
            if (buffer < 0 || buffer >= starts.size() || offset < 0 || length < 0
                || starts[buffer] + offset + length
                       > (buffer + 1 < starts.size() ? starts[buffer + 1] : m_binary.size()))
                return Unexpected(unreadable(tr("A view of the model lies outside its buffer.")));
            // One buffer is left in the result, so every view names buffer 0.
            view.insert(QLatin1String("buffer"), 0);
            view.insert(QLatin1String("byteOffset"), double(starts[buffer] + offset));
            m_views.replace(i, view);
        }
        return {};
    }

    // Every compressed primitive decoded into accessors and views of its own.
    Result<void> decodeMeshes()
    {
        // Must run after takeBuffers, because the compressed data is read from the joined block
        // through the moved views. JSON values are copies, so each changed primitive, mesh and
        // finally the mesh array has to be written back to its parent.
        QJsonArray meshes = m_json.value(QLatin1String("meshes")).toArray();
        int decoded = 0;
        for (qsizetype m = 0; m < meshes.size(); ++m) {
            QJsonObject mesh = meshes.at(m).toObject();
            QJsonArray primitives = mesh.value(QLatin1String("primitives")).toArray();
            for (qsizetype p = 0; p < primitives.size(); ++p) {
                QJsonObject primitive = primitives.at(p).toObject();
                QJsonObject extensions = primitive.value(QLatin1String("extensions")).toObject();
                if (!extensions.contains(dracoExtension))
                    continue;
                if (++decoded > m_limits.primitives)
                    return Unexpected(unreadable(tr("The model has too many meshes.")));
                // Changes `primitive` in place. The extension is removed only after this succeeds,
                // as its object tells where the compressed bytes are.
                if (Result<void> done =
                        decodePrimitive(primitive, extensions.value(dracoExtension).toObject());
                    !done)
                    return done;
                extensions.remove(dracoExtension);
                // Other extensions of the primitive are kept; the key goes only when nothing is
                // left under it.
                if (extensions.isEmpty())
                    primitive.remove(QLatin1String("extensions"));
                else
                    primitive.insert(QLatin1String("extensions"), extensions);
                primitives.replace(p, primitive);
            }
            mesh.insert(QLatin1String("primitives"), primitives);
            meshes.replace(m, mesh);
        }
        m_json.insert(QLatin1String("meshes"), meshes);
        return {};
    }

    // Writes the finished model and is meant to be the last step: it puts the edited arrays back
    // into m_json and lays out header, JSON chunk and binary chunk.
    QByteArray glb()
    {
        for (const QString &key :
             {QStringLiteral("extensionsUsed"), QStringLiteral("extensionsRequired")}) {
            QJsonArray names = m_json.value(key).toArray();
            // Runs backwards so that removing an entry doesn't shift those still to be looked at.
            for (qsizetype i = names.size() - 1; i >= 0; --i) {
                if (names.at(i).toString() == dracoExtension)
                    names.removeAt(i);
            }
            // glTF doesn't allow these lists to be empty, so an emptied one is removed altogether.
            if (names.isEmpty())
                m_json.remove(key);
            else
                m_json.insert(key, names);
        }
        m_json.insert(QLatin1String("bufferViews"), m_views);
        m_json.insert(QLatin1String("accessors"), m_accessors);
        if (m_binary.isEmpty())
            m_json.remove(QLatin1String("buffers"));
        else
            m_json.insert(QLatin1String("buffers"),
                          QJsonArray{QJsonObject{{QLatin1String("byteLength"),
                                                  double(m_binary.size())}}});
        QByteArray json = QJsonDocument(m_json).toJson(QJsonDocument::Compact);
        // Must come before the lengths are written, since both the total and the chunk length
        // count the padding.
        padTo4(json, ' ');
        QByteArray out;
        out.reserve(12 + 8 + json.size() + 8 + m_binary.size());
        appendWord(out, glbMagic);
        appendWord(out, 2);
        // The total covers the 12-byte header and an 8-byte header for each chunk: 100 bytes of
        // JSON and 40 of binary give 12 + 8 + 100 + 8 + 40 = 168. With the default limits the
        // binary chunk stays within 1280 MiB, which fits the 32-bit field.
        appendWord(out, quint32(12 + 8 + json.size() + (m_binary.isEmpty() ? 0 : 8 + m_binary.size())));
        appendWord(out, quint32(json.size()));
        appendWord(out, jsonChunk);
        out += json;
        if (!m_binary.isEmpty()) {
            appendWord(out, quint32(m_binary.size()));
            appendWord(out, binaryChunk);
            out += m_binary;
        }
        return out;
    }

    qint64 size() const { return m_binary.size(); }

private:
    // Decodes one primitive, appends its data to the binary chunk and points `primitive` at new
    // accessors. `draco` is the extension's object, naming the compressed view and the Draco id of
    // each attribute.
    Result<void> decodePrimitive(QJsonObject &primitive, const QJsonObject &draco)
    {
        const int viewIndex = draco.value(QLatin1String("bufferView")).toInt(-1);
        if (viewIndex < 0 || viewIndex >= m_views.size())
            return Unexpected(unreadable(tr("A compressed mesh names no data.")));
        const QJsonObject view = m_views.at(viewIndex).toObject();
        const qint64 offset = view.value(QLatin1String("byteOffset")).toDouble(0);
        const qint64 length = view.value(QLatin1String("byteLength")).toDouble(0);
        // Offsets already count from the start of the joined block. The end is compared with the
        // model's own data rather than with the whole block, so a view that holds decoded bytes
        // can't be taken as compressed input.
        if (offset + length > m_bufferBytes)
            return Unexpected(unreadable(tr("A compressed mesh lies outside its buffer.")));
        draco::DecoderBuffer input;
        // The buffer only points into m_binary and copies nothing. m_binary must not grow before
        // decoding is done, or the pointer would dangle.
        input.Init(m_binary.constData() + offset, size_t(length));
        const auto type = draco::Decoder::GetEncodedGeometryType(&input);
        if (!type.ok())
            return Unexpected(unreadable(QString::fromStdString(type.status().error_msg_string())));
        draco::Decoder decoder;
        std::unique_ptr<draco::PointCloud> cloud;
        const draco::Mesh *mesh = nullptr;
        if (type.value() == draco::TRIANGULAR_MESH) {
            auto read = decoder.DecodeMeshFromBuffer(&input);
            if (!read.ok())
                return Unexpected(unreadable(QString::fromStdString(read.status().error_msg_string())));
            std::unique_ptr<draco::Mesh> decodedMesh = std::move(read).value();
            // The raw pointer gives access to the faces, while `cloud` takes over ownership on the
            // next line. It stays valid as long as `cloud` lives, and remains null for a point
            // cloud.
            mesh = decodedMesh.get();
            cloud = std::move(decodedMesh);
        } else if (type.value() == draco::POINT_CLOUD) {
            auto read = decoder.DecodePointCloudFromBuffer(&input);
            if (!read.ok())
                return Unexpected(unreadable(QString::fromStdString(read.status().error_msg_string())));
            cloud = std::move(read).value();
        } else {
            return Unexpected(unreadable(tr("A compressed mesh is of an unknown kind.")));
        }
        if (!cloud)
            return Unexpected(unreadable(tr("A compressed mesh is empty.")));
        const quint32 points = cloud->num_points();
        if (points > m_limits.meshPoints
            || (mesh != nullptr && mesh->num_faces() > m_limits.meshFaces))
            return Unexpected(unreadable(tr("A compressed mesh is too large.")));

        QJsonObject attributes = primitive.value(QLatin1String("attributes")).toObject();
        const QJsonObject ids = draco.value(QLatin1String("attributes")).toObject();
        // Joins two maps by attribute name: the primitive's gives the accessor, which describes
        // the wanted type, and the extension's gives the id inside the Draco data. With "POSITION"
        // as accessor 2 and id 0, attribute 0 is decoded into the format of accessor 2. Attributes
        // the extension doesn't name keep their accessors.
        for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
            const int accessorIndex = attributes.value(it.key()).toInt(-1);
            const int id = it.value().toInt(-1);
            if (accessorIndex < 0 || accessorIndex >= m_accessors.size() || id < 0)
                return Unexpected(unreadable(tr("A compressed mesh names an unknown attribute.")));
            const draco::PointAttribute *attribute = cloud->GetAttributeByUniqueId(quint32(id));
            QJsonObject accessor = m_accessors.at(accessorIndex).toObject();
            const int componentType = accessor.value(QLatin1String("componentType")).toInt();
            const int components = componentCount(accessor.value(QLatin1String("type")).toString());
            const int bytes = componentBytes(componentType);
            if (attribute == nullptr || components == 0 || bytes == 0)
                return Unexpected(unreadable(tr("A compressed mesh names an unknown attribute.")));
            // The same rounding as in appendValues, where the data is laid out; it becomes the
            // view's stride, so the two must agree. A VEC3 of floats takes 12 bytes, a VEC3 of
            // unsigned bytes 4.
            const qint64 element = (qint64(bytes) * components + 3) & ~qint64(3);
            // Checked before the block grows. 16,000,000 points of 12 bytes come to 192,000,000
            // bytes, so the default decoded limit of 768 MiB has room for four such attributes but
            // not for a fifth.
            if (m_binary.size() + element * points > m_bufferBytes + m_limits.decodedBytes)
                return Unexpected(unreadable(tr("The model’s meshes are too large once decoded.")));
            const qint64 start = m_binary.size();
            if (!appendAttribute(m_binary, *attribute, points, componentType, components))
                return Unexpected(unreadable(tr("A compressed mesh’s attribute can’t be read.")));
            // Called after the data is appended, as addView measures the length from `start` to
            // the current end of the block.
            accessor.insert(QLatin1String("bufferView"), addView(start, element));
            accessor.insert(QLatin1String("byteOffset"), 0);
            accessor.insert(QLatin1String("count"), double(points));
            // The decoded values are complete; sparse replacements left in place would be applied
            // over them.
            accessor.remove(QLatin1String("sparse"));
            // An accessor of its own: another primitive may name the same one.
            m_accessors.append(accessor);
            attributes.insert(it.key(), int(m_accessors.size() - 1));
        }
        primitive.insert(QLatin1String("attributes"), attributes);

        // A point cloud has no faces, and the old index accessor doesn't describe the decoded
        // points.
        if (mesh == nullptr) {
            primitive.remove(QLatin1String("indices"));
            return {};
        }
        const qint64 faces = mesh->num_faces();
        // A triangle takes 12 bytes: three corners of 32 bits each. The indices share the decoded
        // limit with the attributes.
        if (m_binary.size() + faces * 12 > m_bufferBytes + m_limits.decodedBytes)
            return Unexpected(unreadable(tr("The model’s meshes are too large once decoded.")));
        const qint64 start = m_binary.size();
        m_binary.resize(qsizetype(start + faces * 12));
        // Valid only while m_binary isn't resized, so the view is added after the loop has
        // finished writing.
        char *at = m_binary.data() + start;
        for (qint64 f = 0; f < faces; ++f) {
            const draco::Mesh::Face &face = mesh->face(draco::FaceIndex(quint32(f)));
            for (int corner = 0; corner < 3; ++corner) {
                const quint32 point = face[corner].value();
                // An index past the last point would make the reader of the model look beyond the
                // vertex data, so the mesh is refused.
                if (point >= points)
                    return Unexpected(unreadable(tr("A compressed mesh’s faces are damaged.")));
                qToLittleEndian(point, at);
                at += 4;
            }
        }
        // Indices are tightly packed, and glTF allows a stride only on vertex data, so 0 asks
        // addView to leave it out. The type is 5125, unsigned int, whatever the model's original
        // index type was.
        QJsonObject indices{{QLatin1String("bufferView"), addView(start, 0)},
                            {QLatin1String("componentType"), 5125},
                            {QLatin1String("count"), double(faces * 3)},
                            {QLatin1String("type"), QLatin1String("SCALAR")}};
        m_accessors.append(indices);
        primitive.insert(QLatin1String("indices"), int(m_accessors.size() - 1));
        return {};
    }

    // A view of the binary chunk from `start` to its end; `stride` for vertex data.
    int addView(qint64 start, qint64 stride)
    {
        QJsonObject view{{QLatin1String("buffer"), 0},
                         {QLatin1String("byteOffset"), double(start)},
                         {QLatin1String("byteLength"), double(m_binary.size() - start)}};
        if (stride > 0)
            view.insert(QLatin1String("byteStride"), double(stride));
        m_views.append(view);
        // Padding comes after the length is taken, so it isn't part of the view. It keeps the
        // block a multiple of four, which is what aligns the start of the next data.
        padTo4(m_binary, '\0');
        return int(m_views.size() - 1);
    }

    QJsonObject m_json;
    DracoModelLimits m_limits;
    // Indices into this array and into m_accessors stay valid throughout: entries are replaced or
    // appended, never removed.
    QJsonArray m_views;
    QJsonArray m_accessors;
    // The model's own buffers first, then the decoded data. Its size is a multiple of four between
    // steps, so each new piece starts aligned.
    QByteArray m_binary;
    qint64 m_bufferBytes = 0; // the model's own buffers, before the decoded data
};

} // namespace

Result<std::optional<QByteArray>> plainModelFromDraco(const QByteArray &root,
                                                      const QByteArray &modelPath,
                                                      const DracoModelLimits &limits)
{
    // Read whole, up to the limit for the model file; the buffers it names have a limit of their
    // own.
    std::optional<QByteArray> bytes = readFileBytes(urlFromLocalPath(modelPath), limits.modelBytes);
    if (!bytes)
        return Unexpected(unreadable(tr("The model can’t be read.")));
    Result<ModelParts> parts = partsOf(*bytes);
    if (!parts)
        return std::optional<QByteArray>(); // not ours to judge: the page says what it reads
    if (!usesDraco(parts->json))
        return std::optional<QByteArray>();
    // The JSON and the binary chunk hold their own data by now, so the file's bytes are freed
    // before the buffers are gathered and decoded, when memory use is highest.
    bytes.reset();
    PlainModel model(parts->json, limits);
    if (Result<void> taken = model.takeBuffers(*parts, root); !taken)
        return Unexpected(taken.error());
    if (Result<void> decoded = model.decodeMeshes(); !decoded)
        return Unexpected(decoded.error());
    return std::optional<QByteArray>(model.glb());
}

} // namespace Vorel
