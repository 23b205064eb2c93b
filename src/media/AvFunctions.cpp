#include "media/AvFunctions.h"

#include "platform/FileReading.h"

#include <QByteArray>
#include <cerrno>

namespace Vorel {

const AvFunctions *avFunctions()
{
    static const AvFunctions *functions = []() -> const AvFunctions * {
        // The container reader brings the decoders and utilities it was built with, and
        // its handle finds their functions too.
        const AvFunctions *table = loadLibraryFunctions<AvFunctions>(QStringLiteral("avformat"),
                                                                     LIBAVFORMAT_VERSION_MAJOR);
        if (!table || AV_VERSION_MAJOR(table->avcodec_version()) != LIBAVCODEC_VERSION_MAJOR
            || AV_VERSION_MAJOR(table->avutil_version()) != LIBAVUTIL_VERSION_MAJOR)
            return nullptr;
        // The libraries would otherwise print their complaints about broken files to stderr.
        table->av_log_set_level(AV_LOG_QUIET);
        return table;
    }();
    return functions;
}

int openMediaInput(AVFormatContext **context, const QByteArray &path)
{
    const UniqueFd fd = openForReading(path);
    if (!fd) {
        const int error = errno != 0 ? errno : ENOENT;
        if (*context) {
            avFunctions()->avformat_free_context(*context);
            *context = nullptr;
        }
        return AVERROR(error);
    }
    // The reader opens a descriptor of its own on the same file; this one closes after.
    const QByteArray name = descriptorPath(fd.get());
    return avFunctions()->avformat_open_input(context, name.constData(), nullptr, nullptr);
}

} // namespace Vorel
