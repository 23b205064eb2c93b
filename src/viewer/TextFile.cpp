#include "viewer/TextFile.h"

#include "platform/FileReading.h"
#include "platform/FileReplace.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unistd.h>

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

} // namespace

DecodedText detectTextEncoding(const QByteArray &data)
{
    {
        QStringDecoder utf8(QStringConverter::Utf8,
                            QStringConverter::Flag::Stateless
                                | QStringConverter::Flag::ConvertInitialBom);
        QString text = utf8.decode(data);
        if (!utf8.hasError())
            return {std::move(text), QByteArrayLiteral("UTF-8")};
    }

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
        TextFile file{url, lossyUtf8(data), QByteArrayLiteral("UTF-8"), false, {}};
        file.disk = std::move(read->loaded);
        return file;
    }
    DecodedText decoded = detectTextEncoding(data);
    TextFile file{url, std::move(decoded.text), std::move(decoded.encoding), true, {}};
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
