#include "infomodel/Fingerprint.h"

#include "platform/CryptoFunctions.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace Vorel {

namespace {

struct DigestContextDeleter
{
    decltype(&::EVP_MD_CTX_free) free;
    void operator()(EVP_MD_CTX *context) const { free(context); }
};

struct FileCloser
{
    int fd;
    ~FileCloser() { ::close(fd); } // a close error changes nothing already read
};

} // namespace

std::optional<QString> sha256Hex(const QByteArray &path, const std::atomic<bool> *cancelled)
{
    // Without the digest library there is no fingerprint, as for a file that can't be read.
    const CryptoFunctions *crypto = cryptoFunctions();
    if (!crypto)
        return std::nullopt;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    FileCloser closer{fd};
    // Sequential reads of a large file: let the kernel read ahead generously.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(crypto->EVP_MD_CTX_new(),
                                                              {crypto->EVP_MD_CTX_free});
    if (!context || crypto->EVP_DigestInit_ex(context.get(), crypto->EVP_sha256(), nullptr) != 1)
        return std::nullopt;

    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[FingerprintChunkSize]);
    for (;;) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        // Fill the whole chunk where the file allows, so each digest update sees 4 MiB.
        qsizetype filled = 0;
        while (filled < FingerprintChunkSize) {
            const ssize_t n =
                ::read(fd, buffer.get() + filled, size_t(FingerprintChunkSize - filled));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            if (n == 0)
                break;
            filled += n;
        }
        if (filled > 0
            && crypto->EVP_DigestUpdate(context.get(), buffer.get(), size_t(filled)) != 1)
            return std::nullopt;
        if (filled < FingerprintChunkSize)
            break;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace Vorel
