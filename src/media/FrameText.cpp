#include "media/FrameText.h"

#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace Vorel {

namespace {

// Words read with less confidence than this are mostly noise in a moving picture.
constexpr float minimumConfidence = 60.0f;
// Larger frames are scaled down first: recognition time grows with the pixels, and
// text that needs more than this to be read is not worth the wait.
constexpr int maximumSide = 2560;

// One engine per worker thread: an engine is not to be shared between threads, and
// loading the language data costs a moment.
tesseract::TessBaseAPI *engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    thread_local bool failed = false;
    if (!api && !failed) {
        api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, "eng") != 0) {
            api.reset();
            failed = true;
        }
    }
    return api.get();
}

bool askCancelled(void *isCancelled, int)
{
    auto *check = static_cast<std::function<bool()> *>(isCancelled);
    return *check && (*check)();
}

} // namespace

QList<RecognizedWord> recognizeWords(const QImage &picture, std::function<bool()> isCancelled)
{
    tesseract::TessBaseAPI *api = engine();
    if (!api || picture.isNull())
        return {};
    QImage image = picture;
    qreal scale = 1.0;
    if (std::max(image.width(), image.height()) > maximumSide) {
        image =
            image.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scale = qreal(picture.width()) / image.width();
    }
    image = image.convertToFormat(QImage::Format_Grayscale8);
    api->SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &askCancelled;
    monitor.cancel_this = &isCancelled;
    if (api->Recognize(&monitor) != 0) {
        api->Clear();
        return {};
    }
    QList<RecognizedWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    int line = -1;
    if (it) {
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                ++line;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!text || it->Confidence(tesseract::RIL_WORD) < minimumConfidence)
                continue;
            const QString word = QString::fromUtf8(text.get()).trimmed();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (word.isEmpty()
                || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            const QRect box(QPoint(qRound(left * scale), qRound(top * scale)),
                            QPoint(qRound(right * scale) - 1, qRound(bottom * scale) - 1));
            words.append({word, box, std::max(line, 0)});
        } while (it->Next(tesseract::RIL_WORD));
    }
    api->Clear();
    return words;
}

QString wordsText(const QList<RecognizedWord> &words)
{
    QString text;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += words[i].line != words[i - 1].line ? u'\n' : u' ';
        text += words[i].text;
    }
    return text;
}

} // namespace Vorel
