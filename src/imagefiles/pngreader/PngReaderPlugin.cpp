#include "PngReaderPlugin.h"

#include <QImageReader>
#include <QVariant>

namespace Vorel {

namespace {

// Set while this thread's reader hands a file to Qt's own: asked for the format again
// from inside, the plugin declines, and Qt goes on to its built-in reader.
thread_local bool isHandingOver = false;

bool startsLikePng(QIODevice *device)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return device && device->isReadable() && device->peek(signature.size()) == signature;
}

class PngReader final : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        // Asked again once the image is read, with the file read past its signature.
        if (!m_isRead && !startsLikePng(device()))
            return false;
        setFormat("png");
        return true;
    }

    bool read(QImage *image) override
    {
        isHandingOver = true;
        // The format named and no guessing: Qt then asks no plugin but this one, which
        // declines while handing over.
        QImageReader reader(device(), "png");
        reader.setAutoDetectImageFormat(false);
        m_isRead = reader.read(image);
        isHandingOver = false;
        return m_isRead;
    }

    bool supportsOption(ImageOption option) const override
    {
        return option == Size || option == ImageFormat;
    }

    QVariant option(ImageOption option) const override
    {
        if (option != Size && option != ImageFormat)
            return {};
        QIODevice *source = device();
        if (!source || source->isSequential())
            return {};
        // Read from the header, then back to where the image starts.
        const qint64 start = source->pos();
        isHandingOver = true;
        QVariant value;
        {
            QImageReader reader(source, "png");
            reader.setAutoDetectImageFormat(false);
            value = option == Size ? QVariant(reader.size()) : QVariant(reader.imageFormat());
        }
        isHandingOver = false;
        source->seek(start);
        return value;
    }

private:
    bool m_isRead = false;
};

} // namespace

QImageIOPlugin::Capabilities PngReaderPlugin::capabilities(QIODevice *device,
                                                           const QByteArray &format) const
{
    // Only for the name, and only bytes that start as a PNG file's do: a file of unknown
    // kind, or one named .png that holds another format, is left to Qt's own readers,
    // which recognise it by its content as before.
    if (isHandingOver || format != "png")
        return {};
    if (device && !startsLikePng(device))
        return {};
    return CanRead;
}

QImageIOHandler *PngReaderPlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new PngReader;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

} // namespace Vorel
