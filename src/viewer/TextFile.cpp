#include "viewer/TextFile.h"

#include "model/Parallel.h"
#include "platform/FileReading.h"
#include "platform/FileReplace.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::TextFile", text); }

struct ConverterCloser
{
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

struct DetectorCloser
{
    void operator()(UCharsetDetector *d) const { ucsdet_close(d); }
};

bool isUnicodeWithByteOrderMark(const QByteArray &encoding)
{
    return encoding.startsWith("UTF-16") || encoding.startsWith("UTF-32");
}

QString lossyUtf8(QByteArrayView bytes)
{
    // Keeps a leading byte-order mark as text, so that saving writes it back.
    // Stateless: a sequence cut off at the end is an error here, not data to come.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Decodes with an ICU converter that stops at the first byte it cannot map.
std::optional<QString> decodeStrictly(const QByteArray &data, const char *encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    // No encoding makes more UTF-16 units than bytes, except through a state that
    // still fits in twice as many.
    QString text(data.size() * 2 + 2, Qt::Uninitialized);
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                      data.constData(), int32_t(data.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    if (isUnicodeWithByteOrderMark(encoding) && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // written back on save
    return text;
}

// Bytes at a time a thread decodes of a long UTF-8 text.
constexpr qsizetype utf8SliceBytes = 1 << 20;

// `data` as UTF-8, a leading byte-order mark kept as text; none when it is no valid
// UTF-8. A long text is decoded in slices on several threads. Each slice starts at a
// character's first byte and is written at its own place in one buffer, with room for
// the most its bytes can make: slices never meet, so no thread waits on another. The
// slices are then moved together.
std::optional<QString> strictUtf8(const QByteArray &data)
{
    constexpr auto flags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    if (data.size() < 2 * utf8SliceBytes) {
        QStringDecoder utf8(QStringConverter::Utf8, flags);
        QString text = utf8.decode(data);
        if (utf8.hasError())
            return std::nullopt;
        return text;
    }
    // Where each slice starts, and where its text goes.
    std::vector<qsizetype> starts{0};
    std::vector<qsizetype> places{0};
    qsizetype room = 0;
    for (qsizetype at = utf8SliceBytes; at < data.size(); at += utf8SliceBytes) {
        // A character's first byte within the next three: more continuation bytes in a
        // row are no UTF-8, and the slice that starts on one fails.
        qsizetype start = at;
        while (start < at + 3 && start < data.size() && (uchar(data.at(start)) & 0xC0) == 0x80)
            ++start;
        if (start >= data.size())
            break;
        room += QStringDecoder(QStringConverter::Utf8, flags).requiredSpace(start - starts.back());
        starts.push_back(start);
        places.push_back(room);
    }
    room +=
        QStringDecoder(QStringConverter::Utf8, flags).requiredSpace(data.size() - starts.back());
    starts.push_back(data.size());
    const qsizetype slices = qsizetype(starts.size()) - 1;

    QString text(room, Qt::Uninitialized);
    QChar *buffer = text.data();
    std::vector<qsizetype> lengths(size_t(slices), 0);
    std::atomic<bool> failed{false};
    parallelFor(slices, 1, [&](qsizetype begin, qsizetype end) {
        for (qsizetype slice = begin; slice < end && !failed.load(std::memory_order_relaxed);
             ++slice) {
            const auto from = size_t(slice);
            QStringDecoder utf8(QStringConverter::Utf8, flags);
            QChar *out = buffer + places[from];
            const QChar *after = utf8.appendToBuffer(
                out, QByteArrayView(data).sliced(starts[from], starts[from + 1] - starts[from]));
            lengths[from] = after - out;
            if (utf8.hasError())
                failed.store(true, std::memory_order_relaxed);
        }
    });
    if (failed.load())
        return std::nullopt;
    qsizetype length = lengths.front();
    for (qsizetype slice = 1; slice < slices; ++slice) {
        const auto from = size_t(slice);
        if (places[from] != length)
            std::memmove(buffer + length, buffer + places[from],
                         size_t(lengths[from]) * sizeof(QChar));
        length += lengths[from];
    }
    text.truncate(length);
    return text;
}

} // namespace

DecodedText detectTextEncoding(const QByteArray &data)
{
    if (auto text = strictUtf8(data))
        return {std::move(*text), QByteArrayLiteral("UTF-8")};

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_SUCCESS(status))
        ucsdet_setText(detector.get(), data.constData(), int32_t(data.size()), &status);
    int32_t count = 0;
    const UCharsetMatch **matches =
        U_SUCCESS(status) ? ucsdet_detectAll(detector.get(), &count, &status) : nullptr;
    // Candidates come in order of confidence; the first that maps every byte wins.
    for (int32_t i = 0; U_SUCCESS(status) && matches && i < count; ++i) {
        UErrorCode nameStatus = U_ZERO_ERROR;
        const char *name = ucsdet_getName(matches[i], &nameStatus);
        if (U_FAILURE(nameStatus) || !name)
            continue;
        if (auto text = decodeStrictly(data, name))
            return {std::move(*text), QByteArray(name)};
    }
    return {lossyUtf8(data), QByteArrayLiteral("windows-1252")};
}

Result<TextFile> loadTextFile(const QUrl &url)
{
    // Never blocks on a FIFO swapped in under the name; regular files only.
    auto read = readFileForEditing(localPathBytes(url), textFileReadCap);
    if (!read)
        return Unexpected(read.error());
    const QByteArray &data = read->loaded.bytes;
    if (!read->isComplete) {
        // Only a part: no detection, whatever the encoding; a character cut at the
        // end becomes one U+FFFD.
        TextFile file{url, lossyUtf8(data), QByteArrayLiteral("UTF-8"), false, {}, {}, {}};
        file.disk = std::move(read->loaded);
        return file;
    }
    DecodedText decoded = detectTextEncoding(data);
    TextFile file{url, std::move(decoded.text), std::move(decoded.encoding), true, {}, {}, {}};
    file.firstBytes = data.left(textFileTailBytes);
    file.lastBytes = data.right(textFileTailBytes);
    file.disk = std::move(read->loaded);
    // The editor holds the text; the bytes again would be one more copy of the file.
    keepDigestOnly(file.disk);
    return file;
}

Result<QByteArray> encodeText(const QString &text, const QByteArray &encoding)
{
    const auto cannotEncode = [&] {
        return Unexpected(
            makeError(Error::Code::Unsupported,
                      tr("Some characters can’t be stored in this file’s encoding (%1).")
                          .arg(QString::fromLatin1(encoding)),
                      QString::fromLatin1(encoding)));
    };
    if (encoding == "UTF-8") {
        QStringEncoder utf8(QStringConverter::Utf8);
        QByteArray bytes = utf8.encode(text);
        if (utf8.hasError())
            return cannotEncode(); // lone surrogates
        return bytes;
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(encoding.constData(), &status));
    if (U_FAILURE(status))
        return cannotEncode();
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    QString source = text;
    if (isUnicodeWithByteOrderMark(encoding))
        source.prepend(QChar(0xFEFF));
    QByteArray bytes(qsizetype(UCNV_GET_MAX_BYTES_FOR_STRING(source.size(),
                                                             ucnv_getMaxCharSize(converter.get()))),
                     Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), int32_t(bytes.size()),
                                           reinterpret_cast<const UChar *>(source.constData()),
                                           int32_t(source.size()), &status);
    if (U_FAILURE(status))
        return cannotEncode();
    bytes.truncate(length);
    return bytes;
}

Result<void> saveTextFile(const QUrl &url, const QByteArray &data)
{
    return replaceFileContents(localPathBytes(url), data);
}

} // namespace Vorel
