/*
 * Reads the English words in a picture with Tesseract, whose functions are reached through a table
 * loaded at run time. The recognition shrinks and greys the picture, runs it through the calling
 * thread's own engine, and maps the word boxes back to the original pixels; a separate step joins
 * the words into text. The engine is made on a thread's first use, and a failure is remembered for
 * that thread, which is where the message about a missing package gets its answer. The function
 * table may be dereferenced only after the library has loaded, so an engine is always obtained
 * first.
 */
#include "media/FrameText.h"

#include "platform/LibraryFunctions.h"

#include <QCoreApplication>

#include <memory>
#include <tesseract/capi.h>
#include <tesseract/version.h>

namespace Vorel {

namespace {

// Words read with less confidence than this are mostly noise in a moving picture.
constexpr float minimumConfidence = 60.0f;
// Larger frames are scaled down first: recognition time grows with the pixels, and
// text that needs more than this to be read is not worth the wait.
constexpr int maximumSide = 2560;

// The recognition library is opened when the first frame is read rather than linked: it
// maps its image format libraries into every start.
#define VOREL_RECOGNITION_FUNCTIONS(X)                                                             \
    X(TessBaseAPIClear)                                                                            \
    X(TessBaseAPICreate)                                                                           \
    X(TessBaseAPIDelete)                                                                           \
    X(TessBaseAPIGetIterator)                                                                      \
    X(TessBaseAPIInit3)                                                                            \
    X(TessBaseAPIRecognize)                                                                        \
    X(TessBaseAPISetImage)                                                                         \
    X(TessDeleteText)                                                                              \
    X(TessMonitorCreate)                                                                           \
    X(TessMonitorDelete)                                                                           \
    X(TessMonitorSetCancelFunc)                                                                    \
    X(TessMonitorSetCancelThis)                                                                    \
    X(TessPageIteratorBoundingBox)                                                                 \
    X(TessPageIteratorIsAtBeginningOf)                                                             \
    X(TessResultIteratorConfidence)                                                                \
    X(TessResultIteratorDelete)                                                                    \
    X(TessResultIteratorGetPageIteratorConst)                                                      \
    X(TessResultIteratorGetUTF8Text)                                                               \
    X(TessResultIteratorNext)

VOREL_FUNCTION_TABLE(RecognitionLibrary, VOREL_RECOGNITION_FUNCTIONS)

// Resolved once and kept for the process; none when the library is not installed, and
// then nothing is read.
const RecognitionLibrary *loadRecognitionLibrary()
{
    // A failed load is kept as well: the static is initialised once, so a library installed later
    // is found only after a restart.
    static const RecognitionLibrary *functions = loadLibraryFunctions<RecognitionLibrary>(
        QStringLiteral("tesseract"), TESSERACT_MAJOR_VERSION);
    return functions;
}

// Only where an engine exists, so after a load that succeeded.
const RecognitionLibrary &tess() { return *loadRecognitionLibrary(); }

// unique_ptr skips its deleter for a null pointer, so these deleters reach tess() only for objects
// the loaded library made.
struct EngineDelete
{
    void operator()(TessBaseAPI *api) const { tess().TessBaseAPIDelete(api); }
};
struct MonitorDelete
{
    void operator()(ETEXT_DESC *monitor) const { tess().TessMonitorDelete(monitor); }
};
struct ResultIteratorDelete
{
    void operator()(TessResultIterator *it) const { tess().TessResultIteratorDelete(it); }
};
struct TextDelete
{
    void operator()(char *text) const { tess().TessDeleteText(text); }
};

// Whether the engine of this thread failed for want of its data, the library being there.
thread_local bool dataIsMissing = false;

// One engine per worker thread: an engine is not to be shared between threads, and
// loading the language data costs a moment.
TessBaseAPI *engine()
{
    thread_local std::unique_ptr<TessBaseAPI, EngineDelete> api;
    // Makes failure final for this thread, so later frames don't repeat the load and
    // initialisation.
    thread_local bool failed = false;
    if (!api && !failed) {
        if (!loadRecognitionLibrary()) {
            failed = true;
            return nullptr;
        }
        api.reset(tess().TessBaseAPICreate());
        // Zero means success; the null data path leaves Tesseract to look in its default place.
        if (!api || tess().TessBaseAPIInit3(api.get(), nullptr, "eng") != 0) {
            // Must come before the reset, which would make the pointer null and lose the
            // difference between an engine that wasn't created and one without its data.
            dataIsMissing = api != nullptr;
            api.reset();
            failed = true;
        }
    }
    return api.get();
}

// Called by Tesseract during recognition with the address of the caller's std::function; true
// stops the run. An empty function never cancels.
bool askCancelled(void *isCancelled, int)
{
    auto *check = static_cast<std::function<bool()> *>(isCancelled);
    return *check && (*check)();
}

} // namespace

QString missingRecognitionMessage()
{
    const QString sentence = QCoreApplication::translate(
        "Vorel::FrameText", "Text in the picture can\u2019t be selected. ");
    if (!loadRecognitionLibrary())
        return sentence
               + missingLibraryMessage(QStringLiteral("tesseract"), TESSERACT_MAJOR_VERSION);
    // Called for its side effect: it sets dataIsMissing if this thread has not tried to make an
    // engine yet, and otherwise returns at once.
    engine();
    return dataIsMissing ? sentence + missingPackageMessage(QStringLiteral("tesseract-ocr-eng"))
                         : QString();
}

QList<RecognizedWord> recognizeWords(const QImage &picture, std::function<bool()> isCancelled)
{
    TessBaseAPI *api = engine();
    if (!api || picture.isNull())
        return {};
    QImage image = picture;
    qreal scale = 1.0;
    if (std::max(image.width(), image.height()) > maximumSide) {
        image =
            image.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // One factor serves both axes because the aspect ratio is kept: 3840x2160 becomes
        // 2560x1440, giving 1.5.
        scale = qreal(picture.width()) / image.width();
    }
    // One byte per pixel, as the 1 passed to Tesseract says. QImage pads its rows to four bytes,
    // so the stride is passed separately from the width.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    const RecognitionLibrary &library = tess();
    library.TessBaseAPISetImage(api, image.constBits(), image.width(), image.height(), 1,
                                int(image.bytesPerLine()));
    const std::unique_ptr<ETEXT_DESC, MonitorDelete> monitor(library.TessMonitorCreate());
    if (!monitor) {
        // Every return after the image is set clears the engine first, since it outlives this call
        // and would keep the picture's data.
        library.TessBaseAPIClear(api);
        return {};
    }
    library.TessMonitorSetCancelFunc(monitor.get(), &askCancelled);
    // The monitor keeps only the address; the parameter outlives it, being destroyed after the
    // locals.
    library.TessMonitorSetCancelThis(monitor.get(), &isCancelled);
    if (library.TessBaseAPIRecognize(api, monitor.get()) != 0) {
        library.TessBaseAPIClear(api);
        return {};
    }
    QList<RecognizedWord> words;
    const std::unique_ptr<TessResultIterator, ResultIteratorDelete> it(
        library.TessBaseAPIGetIterator(api));
    int line = -1;
    if (it) {
        // A view of the same iterator: it advances with it and must not be deleted separately.
        const TessPageIterator *page = library.TessResultIteratorGetPageIteratorConst(it.get());
        do {
            // Counted before any word is dropped, so a line with no accepted words still uses up a
            // number and leaves a gap.
            if (library.TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE))
                ++line;
            const std::unique_ptr<char, TextDelete> text(
                library.TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_WORD));
            // `continue` in a do-while jumps to the condition, so the iterator still advances past
            // a rejected word.
            if (!text
                || library.TessResultIteratorConfidence(it.get(), tesseract::RIL_WORD)
                       < minimumConfidence)
                continue;
            const QString word = QString::fromUtf8(text.get()).trimmed();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (word.isEmpty()
                || !library.TessPageIteratorBoundingBox(page, tesseract::RIL_WORD, &left, &top,
                                                        &right, &bottom))
                continue;
            // Tesseract's right and bottom edges are exclusive while QRect's corner is inclusive,
            // hence the -1. At scale 1.5, left 10 and right 101 become 15 and 151, a width of 137.
            const QRect box(QPoint(qRound(left * scale), qRound(top * scale)),
                            QPoint(qRound(right * scale) - 1, qRound(bottom * scale) - 1));
            words.append({word, box, std::max(line, 0)});
        } while (library.TessResultIteratorNext(it.get(), tesseract::RIL_WORD));
    }
    library.TessBaseAPIClear(api);
    return words;
}

QString wordsText(const QList<RecognizedWord> &words)
{
    QString text;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Only a change between neighbours counts, so line numbers 0, 0, 2 give one space and then
        // a single line feed.
        if (i > 0)
            text += words[i].line != words[i - 1].line ? u'\n' : u' ';
        text += words[i].text;
    }
    return text;
}

} // namespace Vorel
