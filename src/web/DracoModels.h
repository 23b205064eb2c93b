#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <optional>

namespace Vorel {

// The most a glTF model and its buffers may hold, and the most its meshes may give once
// decoded: a model is read whole, and a compressed mesh may claim far more than its bytes.
struct DracoModelLimits
{
    qint64 modelBytes = 256LL << 20;   // the .gltf or .glb file
    qint64 bufferBytes = 512LL << 20;  // its buffers, together
    qint64 decodedBytes = 768LL << 20; // the plain data of its decoded meshes, together
    qint64 meshPoints = 16'000'000;    // points of one decoded mesh
    qint64 meshFaces = 32'000'000;     // triangles of one decoded mesh
    int primitives = 65'536;           // compressed primitives of the model
};

// The glTF model (JSON, or binary GLB) at `modelPath`, whose meshes are compressed with
// Draco (KHR_draco_mesh_compression), as the same model in a GLB with plain buffers: every
// compressed primitive decoded into accessors of its own, every buffer of the model in the
// GLB's binary chunk, the extension gone. The buffers a .gltf names are read from `root`
// (its folder), confined to it as the page's own requests are. None when the model uses no
// Draco compression (it is served as it is); an error when it cannot be read or decoded,
// or passes `limits`. Reads files and decodes: never on the main thread.
Result<std::optional<QByteArray>> plainModelFromDraco(const QByteArray &root,
                                                      const QByteArray &modelPath,
                                                      const DracoModelLimits &limits = {});

} // namespace Vorel
