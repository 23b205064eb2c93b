#pragma once

#include <QImageIOPlugin>

namespace Vorel {

// Reads the files named *.png through Qt's own PNG reader, and nothing else. Qt asks this
// plugin first for such a file because it claims their suffix; without one that does,
// Qt 6.4 loads every image format plugin installed (with the TIFF, WebP, JPEG and MNG
// libraries behind them) to ask each about the format before it tries its own, and the
// icon theme's file icons are PNG files. A start then maps over a megabyte of decoders
// that the first window never uses.
class PngReaderPlugin final : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pngreader.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override;
};

} // namespace Vorel
