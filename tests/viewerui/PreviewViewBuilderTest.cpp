/*
 * Builds previews for generated fixtures and checks which widget each kind of file ends up with
 * and how that widget behaves. Pictures and animations arrive in an ImagePreviewSlot and text,
 * code, tables and Markdown in a ContentPreview; both fill in their content later, so the tests
 * wait for it. Sound and video give the player widget directly. initTestCase writes the shared
 * fixtures, item() reads one of them, and shown() puts the view into a window that owns it from
 * then on, so each test keeps that window until it is done.
 */
#include "viewerui/PreviewViewBuilder.h"

#include "media/AnimatedImage.h"
#include "model/FileItem.h"
#include "mediaplayers/InlineMediaPlayer.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"
#include "support/WebTestMain.h"
#include "viewer/MediaDetails.h"
#include "viewer/ViewerKind.h"
#include "viewerui/AnimationPlayerView.h"
#include "viewerui/ContentPreview.h"
#include "viewerui/FrameStripView.h"
#include "viewerui/GenericPreview.h"
#include "viewerui/ImagePreviewSlot.h"
#include "viewerui/ScaledIconView.h"
#include "viewerui/VideoSurface.h"
#include "views/PreviewBuilder.h"

#include <QLabel>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Counts the read-only announcements an editor receives.
class ReadOnlyChanges final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Counts and lets the event pass: returning false means the editor still handles it, so
        // watching does not change its behaviour.
        if (event->type() == QEvent::ReadOnlyChange)
            ++count;
        return false;
    }
};

} // namespace

// The players open their files into the test run's own sound server.
class PreviewViewBuilderTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void images_data();
    void images();
    void animationGetsThePlayer_data();
    void animationGetsThePlayer();
    void heifAnswersAlikeEverywhere_data();
    void heifAnswersAlikeEverywhere();
    void avifSequencePlaysWhereHeifSequencesPlay();
    void withoutImage_data();
    void withoutImage();
    void contentShownReadOnly_data();
    void contentShownReadOnly();
    void markdownShowsRenderedText();
    void audioGetsThePausedPlayer();
    void videoShowsItsFirstPicture();
    void folderViewsUseTheInstalledBuilder();

private:
    FileItem item(const QString &name) const;
    // The view shown in its own window, as the column shows it.
    static std::unique_ptr<QWidget> shown(QWidget *view);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void PreviewViewBuilderTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run through CTest, which starts the test sound server");
    // One frame each in formats that can also hold animations: the number of frames, not the
    // format, must decide between picture and player.
    QVERIFY(makeAnimation(path(u"still.gif"_s), 1));
    QVERIFY(makeAnimation(path(u"still.png"_s), 1));
    QVERIFY(makeAnimation(path(u"still.webp"_s), 1));
    // Six frames, so the last one has index 5.
    QVERIFY(makeAnimation(path(u"moving.gif"_s), 6));
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QVERIFY(photo.save(path(u"photo.jpg"_s)));
    // A valid PNG signature with no image data behind it: recognised as a picture, but it fails to
    // decode.
    QVERIFY(writeFile(path(u"broken.png"_s), "\x89PNG\r\n\x1a\n but nothing after"));
    QVERIFY(writeFile(path(u"letter.txt"_s), "Dear reader\n"));
    // The length is given because the first byte is zero; taken as a C string, the data would be
    // empty.
    QVERIFY(writeFile(path(u"blank.vorelunknown"_s), QByteArray("\0\1\2\3", 4)));
    QVERIFY(writeFile(path(u"main.cpp"_s), "int main() { return 0; }\n"));
    // Both markup characters, the hash and the asterisks, belong to the source; the rendered text
    // must come without the hash.
    QVERIFY(writeFile(path(u"notes.md"_s), "# Shopping\n\n* *apples*\n"));
    QVERIFY(writeFile(path(u"table.csv"_s), "name,count\napples,3\n"));
    QVERIFY(writeFile(path(u"folder/inside.txt"_s), "x"));
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"sine=frequency=440:sample_rate=8000:duration=4"_s, u"-ac"_s, u"1"_s},
                           path(u"tone.wav"_s)));
    // Two seconds at 160x120, the size videoShowsItsFirstPicture waits for. Both inputs are
    // endless, so -t has to end them.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=10"_s,
                            u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440"_s, u"-t"_s, u"2"_s,
                            u"-pix_fmt"_s, u"yuv420p"_s, u"-shortest"_s},
                           path(u"clip.mp4"_s)));
}

FileItem PreviewViewBuilderTest::item(const QString &name) const
{
    const auto read = readFileItem(QUrl::fromLocalFile(path(name)));
    // Stops the whole run: a QVERIFY can't be used in a function that returns a value, and an
    // empty item would only make the later checks misleading.
    if (!read)
        qFatal("cannot read the fixture %s", qPrintable(name));
    return *read;
}

std::unique_ptr<QWidget> PreviewViewBuilderTest::shown(QWidget *view)
{
    auto window = std::make_unique<QWidget>();
    // The window takes ownership, so destroying it destroys the view. The parent is set before the
    // window is shown, because a widget is hidden when it changes parent and then appears together
    // with its window.
    view->setParent(window.get());
    view->setGeometry(0, 0, 260, 240);
    window->resize(260, 240);
    window->show();
    return window;
}

void PreviewViewBuilderTest::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("one-frame GIF") << u"still.gif"_s;
    QTest::newRow("one-frame PNG") << u"still.png"_s;
    QTest::newRow("one-frame WebP") << u"still.webp"_s;
    QTest::newRow("JPEG") << u"photo.jpg"_s;
}

void PreviewViewBuilderTest::images()
{
    QFETCH(QString, name);
    QWidget *view = buildPreviewView(item(name), true, nullptr);
    const auto window = shown(view);
    auto *slot = qobject_cast<ImagePreviewSlot *>(view);
    QVERIFY(slot != nullptr);
    // The slot exists at once, but its content is chosen later, after the file has been looked at.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ImagePreviewView *>(slot->content()) != nullptr, 20000);
    auto *still = qobject_cast<ImagePreviewView *>(slot->content());
    QTRY_VERIFY_WITH_TIMEOUT(!still->image().isNull(), 20000);
    slot->stopViewer();
    // Stopping the slot must reach the view inside it.
    QVERIFY(still->isStopped());
}

void PreviewViewBuilderTest::animationGetsThePlayer_data()
{
    QTest::addColumn<bool>("showsFrameStrip");
    QTest::newRow("with its strip") << true;
    QTest::newRow("without") << false;
}

void PreviewViewBuilderTest::animationGetsThePlayer()
{
    QFETCH(bool, showsFrameStrip);
    QWidget *view = buildPreviewView(item(u"moving.gif"_s), showsFrameStrip, nullptr);
    const auto window = shown(view);
    auto *slot = qobject_cast<ImagePreviewSlot *>(view);
    QVERIFY(slot != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AnimationPlayerView *>(slot->content()) != nullptr,
                             20000);
    auto *player = qobject_cast<AnimationPlayerView *>(slot->content());
    QCOMPARE(player->animation()->frameCount(), 6);
    // A strip that was not made and one that is hidden both count as none. Visibility is asked
    // relative to the player, so the state of the window plays no part.
    QCOMPARE(player->frameStrip() != nullptr && player->frameStrip()->isVisibleTo(player),
             showsFrameStrip);
    // It plays by itself, three times through, and then rests on its last frame, so a
    // preview left in front lets the process sleep; the play button plays on.
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 20000);
    // Waits out the three rounds; nothing here stops the player.
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 20000);
    QCOMPARE(player->currentFrame(), 5);
    player->togglePlay();
    QVERIFY(player->isPlaying());
    // The animation was set going again just above, so this stop has something to end.
    slot->stopViewer();
    QVERIFY(!player->isPlaying());
}

void PreviewViewBuilderTest::heifAnswersAlikeEverywhere_data()
{
    QTest::addColumn<int>("images");         // top-level images
    QTest::addColumn<int>("sequenceFrames"); // frames of an image sequence track; 0: none
    QTest::addColumn<int>("frames");
    QTest::newRow("one image: a still") << 1 << 0 << 1;
    QTest::newRow("two top-level images: an animation") << 2 << 0 << 2;
    // One cover and a track of five frames answer 5, not 6: the cover is not counted.
    QTest::newRow("a burst behind its cover: an animation") << 1 << 5 << 5;
    QTest::newRow("a burst without a cover: an animation") << 0 << 5 << 5;
}

// The viewer's choice, the preview (also Quick Look's), the player's frame count (which
// Play Animation and the player use) and the detail rows all see the same thing in a
// HEIF file.
void PreviewViewBuilderTest::heifAnswersAlikeEverywhere()
{
    QFETCH(int, images);
    QFETCH(int, sequenceFrames);
    QFETCH(int, frames);
    QList<QImage> pictures;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        pictures.append(picture);
    }
    // Keeps the first pictures of red and blue: 1 leaves red alone, 2 keeps both and 0 leaves none
    // for the burst without a cover. The colour check of the still relies on red being first.
    pictures.resize(images);
    // Both numbers go into the name, so each row has a file of its own, such as photo-1-5.heic.
    const QString name = u"photo-%1-%2.heic"_s.arg(images).arg(sequenceFrames);
    const QByteArray bytes =
        sequenceFrames > 0 ? heifSequenceBytes(sequenceFrames, 4, pictures) : heicBytes(pictures);
    // Empty bytes mean that the fixture could not be encoded on this machine, which says nothing
    // about the viewer.
    if (bytes.isEmpty())
        QSKIP("ffmpeg or libheif has no HEVC encoder here");
    QVERIFY(writeFile(path(name), bytes));
    const FileItem heic = item(name);
    // The single dividing line used below: 1 frame is a still, 2 or more are an animation.
    const bool isAnimation = frames >= 2;

    QCOMPARE(viewerKindCode(viewerKind(heic, ContentReading::Allowed)),
             quint8(isAnimation ? ViewerKind::animation : ViewerKind::image));
    QCOMPARE(hasSeveralFrames(heic.url()), isAnimation);
    const auto animation = AnimatedImage::open(heic.url());
    QVERIFY(animation);
    QCOMPARE(animation->frameCount(), frames);
    // Collects each row with this label, so a doubled row fails as well as a missing one. A still
    // must have none.
    QStringList frameRows;
    for (const MediaDetailRow &row : readMediaDetailRows(heic)) {
        if (row.label == u"Frames"_s)
            frameRows.append(row.value);
    }
    QCOMPARE(frameRows, isAnimation ? QStringList{QString::number(frames)} : QStringList());

    QWidget *view = buildPreviewView(heic, true, nullptr);
    const auto window = shown(view);
    auto *slot = qobject_cast<ImagePreviewSlot *>(view);
    QVERIFY(slot != nullptr);
    if (isAnimation) {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AnimationPlayerView *>(slot->content()) != nullptr,
                                 20000);
        QCOMPARE(qobject_cast<AnimationPlayerView *>(slot->content())->animation()->frameCount(),
                 frames);
    } else {
        // A picture, not the generic card of a file no reader knows.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ImagePreviewView *>(slot->content()) != nullptr,
                                 20000);
        // Guarded, because the slot may replace the picture view while the test waits. The wait
        // ends when the view is gone, has its image or has failed, and the next check accepts only
        // a living view that has not failed.
        const QPointer<ImagePreviewView> still = qobject_cast<ImagePreviewView *>(slot->content());
        QTRY_VERIFY_WITH_TIMEOUT(!still || !still->image().isNull() || still->hasFailed(), 20000);
        QVERIFY(still && !still->hasFailed());
        // The encoding is lossy, so pure red (255, 0, 0) may come back slightly shifted; the
        // limits allow for that and still rule out blue or an empty picture.
        const QColor middle =
            still->image().pixelColor(still->image().width() / 2, still->image().height() / 2);
        QVERIFY2(middle.red() > 200 && middle.blue() < 60, qPrintable(middle.name()));
    }
    slot->stopViewer();
}

// An AVIF sequence is one thing everywhere, as a HEIF sequence is: the viewer's choice,
// Play Animation's (an animatable image), the preview (also Quick Look's) playing its
// frames, and the detail rows counting them.
void PreviewViewBuilderTest::avifSequencePlaysWhereHeifSequencesPlay()
{
    // Five frames are asked for, and the detail rows and the player must both report 5.
    const QByteArray bytes = avifSequenceBytes(5, 4);
    if (bytes.isEmpty())
        QSKIP("ffmpeg has no AV1 encoder or AVIF writer here");
    QVERIFY(writeFile(path(u"burst.avif"_s), bytes));
    const FileItem avif = item(u"burst.avif"_s);
    QVERIFY(isAnimatableImage(avif));
    QCOMPARE(viewerKindCode(viewerKind(avif, ContentReading::Allowed)),
             quint8(ViewerKind::animation));
    QVERIFY(hasSeveralFrames(avif.url()));
    QStringList frameRows;
    for (const MediaDetailRow &row : readMediaDetailRows(avif)) {
        if (row.label == u"Frames"_s)
            frameRows.append(row.value);
    }
    QCOMPARE(frameRows, QStringList{u"5"_s});

    QWidget *view = buildPreviewView(avif, true, nullptr);
    const auto window = shown(view);
    auto *slot = qobject_cast<ImagePreviewSlot *>(view);
    QVERIFY(slot != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AnimationPlayerView *>(slot->content()) != nullptr,
                             20000);
    auto *player = qobject_cast<AnimationPlayerView *>(slot->content());
    QCOMPARE(player->animation()->frameCount(), 5);
    // Its frames decode: the test pattern, not an empty picture.
    QTRY_VERIFY_WITH_TIMEOUT(!player->shownImage().isNull(), 20000);
    slot->stopViewer();
}

void PreviewViewBuilderTest::withoutImage_data()
{
    QTest::addColumn<QString>("name");
    // Takes the content type off the item after reading it, as for a file whose type is not known.
    QTest::addColumn<bool>("dropType");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << u"folder"_s << false << u"icon"_s;
    QTest::newRow("folder without a type") << u"folder"_s << true << u"icon"_s;
    QTest::newRow("empty file of no kind") << u"blank.vorelunknown"_s << false << u"generic"_s;
    // The JPEG itself is intact, so this row shows that the picture view is chosen by type:
    // without one, the file gets the generic card.
    QTest::newRow("image without a type") << u"photo.jpg"_s << true << u"generic"_s;
    // Here the type is known and the decoding fails, which leads to the same card by another way.
    QTest::newRow("image that does not decode") << u"broken.png"_s << false << u"generic"_s;
}

void PreviewViewBuilderTest::withoutImage()
{
    QFETCH(QString, name);
    QFETCH(bool, dropType);
    QFETCH(QString, expected);
    FileItem shownItem = item(name);
    if (dropType)
        shownItem.setContentType(std::nullopt);
    QWidget *view = buildPreviewView(shownItem, true, nullptr);
    const auto window = shown(view);
    // Looks inside whichever container the builder returned, or at the view itself if there is
    // none. It is evaluated on each poll, since the content may still be exchanged.
    const auto shows = [&]() -> QString {
        QWidget *content = view;
        if (auto *slot = qobject_cast<ImagePreviewSlot *>(view))
            content = slot->content();
        if (auto *preview = qobject_cast<ContentPreview *>(view))
            content = preview->content();
        if (qobject_cast<ScaledIconView *>(content))
            return u"icon"_s;
        if (qobject_cast<GenericPreview *>(content))
            return u"generic"_s;
        return u"other"_s;
    };
    // A broken picture is recognised only once decoding has failed, so the answer may take a while
    // to settle.
    QTRY_COMPARE_WITH_TIMEOUT(shows(), expected, 20000);
}

void PreviewViewBuilderTest::contentShownReadOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownText"); // what the view shows of the file
    QTest::newRow("plain text") << u"letter.txt"_s << u"Dear reader"_s;
    QTest::newRow("source code") << u"main.cpp"_s << u"int main()"_s;
    QTest::newRow("table") << u"table.csv"_s << u"apples"_s;
}

// Text, code and tables show their content once the selection has rested, in their
// own view, where nothing can be typed into the file.
void PreviewViewBuilderTest::contentShownReadOnly()
{
    QFETCH(QString, name);
    QFETCH(QString, shownText);
    QWidget *view = buildPreviewView(item(name), false, nullptr);
    const auto window = shown(view);
    auto *preview = qobject_cast<ContentPreview *>(view);
    QVERIFY(preview);
    QVERIFY(qobject_cast<GenericPreview *>(preview->content())); // at once, before the rest
    // The check above found the placeholder still in place, so the spy is set up before the
    // content replaces it.
    QSignalSpy contentShown(preview, &ContentPreview::contentShown);
    QVERIFY(contentShown.wait(20000));
    QWidget *content = preview->content();
    // A table view marks the table row, which has its own checks and returns early; the other rows
    // go on to the text editor.
    if (auto *table = content->findChild<QTableView *>()) {
        // The model may be set, or get its rows, after the view has appeared.
        QTRY_VERIFY_WITH_TIMEOUT(table->model() && table->model()->rowCount() > 0, 20000);
        // Without triggers, no key or click opens a cell for editing.
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Looks for a cell that equals the text exactly. The column names may be a header or a
        // row, so the position is left open.
        bool found = false;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            for (int column = 0; column < table->model()->columnCount(); ++column)
                found = found || table->model()->index(row, column).data() == shownText;
        }
        QVERIFY(found);
        return;
    }
    auto *editor = content->findChild<QPlainTextEdit *>();
    QVERIFY(editor);
    // The text must have arrived first; the read-only state and the typing are then checked on a
    // loaded editor.
    QTRY_VERIFY_WITH_TIMEOUT(editor->toPlainText().contains(shownText), 20000);
    // Made read only again once the view has finished loading it.
    QTRY_VERIFY(editor->isReadOnly());
    // And then left alone: making it read only once more announces a change, and an
    // answer to that announcement which did the same kept the main thread busy for as
    // long as the preview showed. Turns of the event loop without waiting find no work.
    ReadOnlyChanges changes;
    // Installed after the editor has become read only, so the changes made while loading are not
    // counted.
    editor->installEventFilter(&changes);
    // Each turn handles what is pending and returns at once. An editor that answered its own
    // announcement would add to the count turn after turn, while one late change is still allowed
    // for.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    QVERIFY2(changes.count <= 1, qPrintable(QString::number(changes.count)));
    // Real key events go to the focused editor, which tests the effect and not just the flag.
    editor->setFocus();
    QTest::keyClicks(editor, u"typed"_s);
    QVERIFY(!editor->toPlainText().contains(u"typed"_s));
}

// Quick Look and the preview column show a Markdown file as it reads, not its source.
void PreviewViewBuilderTest::markdownShowsRenderedText()
{
    QWidget *view = buildPreviewView(item(u"notes.md"_s), false, nullptr);
    const auto window = shown(view);
    auto *preview = qobject_cast<ContentPreview *>(view);
    QVERIFY(preview);
    QSignalSpy contentShown(preview, &ContentPreview::contentShown);
    QVERIFY(contentShown.wait(20000));
    // A web view inside the content tells the rendered page from a text editor with the source.
    auto *page = preview->content()->findChild<QWebEngineView *>();
    QVERIFY(page);
    // Answers may still come after the test: they write to text that outlives it.
    const auto text = std::make_shared<QString>();
    // The page answers asynchronously, so each poll asks again and judges the latest answer
    // received. The source starts with "# Shopping"; both words present and no hash means that the
    // Markdown was rendered.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            page->page()->toPlainText([text](const QString &shown) { *text = shown; });
            return text->contains(u"Shopping"_s) && text->contains(u"apples"_s)
                   && !text->contains(u'#');
        }(),
        30000);
}

void PreviewViewBuilderTest::audioGetsThePausedPlayer()
{
    QWidget *view = buildPreviewView(item(u"tone.wav"_s), true, nullptr);
    // For sound and video the builder returns the player itself, with no slot around it.
    auto *player = qobject_cast<InlineMediaPlayer *>(view);
    QVERIFY(player != nullptr);
    const auto window = shown(view);
    // The duration is known once the file has been opened, so the states below are those of a
    // loaded player.
    QTRY_COMPARE_WITH_TIMEOUT(player->player()->duration() > 0, true, 20000);
    // Paused at 0 and not stopped: the file is ready and nothing has been heard yet.
    QCOMPARE(player->player()->playbackState(), QMediaPlayer::PausedState);
    QCOMPARE(player->player()->position(), 0);
    QVERIFY(!player->timeLabel()->text().isEmpty());
    // Sound alone shows the file's icon, not black.
    QVERIFY(!player->surface()->currentImage().isNull());

    player->togglePlayPause();
    // A position past 0 shows that playback really moves, which the playing state alone would not.
    QTRY_VERIFY_WITH_TIMEOUT(player->player()->position() > 0, 20000);
    player->stopViewer();
    QCOMPARE(player->player()->playbackState(), QMediaPlayer::StoppedState);
    // Toggling once more must not revive a stopped player, so a preview that was closed can't
    // start to sound again.
    player->togglePlayPause(); // stopped for good
    QCOMPARE(player->player()->playbackState(), QMediaPlayer::StoppedState);
}

void PreviewViewBuilderTest::videoShowsItsFirstPicture()
{
    QWidget *view = buildPreviewView(item(u"clip.mp4"_s), true, nullptr);
    auto *player = qobject_cast<InlineMediaPlayer *>(view);
    QVERIFY(player != nullptr);
    const auto window = shown(view);
    // The surface learns the size from a delivered frame, so this match shows that the first
    // picture has come while the player is paused.
    QTRY_VERIFY_WITH_TIMEOUT(player->surface()->videoSize() == QSize(160, 120), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!player->timeLabel()->text().isEmpty(), 20000);
    // The label takes its width once the layout has run after the text came.
    QTRY_VERIFY(player->timeLabel()->isVisible() && player->timeLabel()->width() > 20);
    QCOMPARE(player->player()->playbackState(), QMediaPlayer::PausedState);
    QVERIFY(!player->isPlaying());
}

void PreviewViewBuilderTest::folderViewsUseTheInstalledBuilder()
{
    const FileItem sound = item(u"tone.wav"_s);
    // The builder is shared by the whole process, so the basic view is made first, before the full
    // one is installed.
    std::unique_ptr<QWidget> basic(makePreviewView(sound, true));
    // Without an installed builder, sound gets some other view than the player.
    QVERIFY(qobject_cast<InlineMediaPlayer *>(basic.get()) == nullptr);
    installPreviewViewBuilder(nullptr);
    std::unique_ptr<QWidget> full(makePreviewView(sound, true));
    QVERIFY(qobject_cast<InlineMediaPlayer *>(full.get()) != nullptr);
    // Takes the builder out again, so that nothing run later in this process depends on this test.
    setPreviewViewBuilder({});
}

VOREL_WEB_TEST_MAIN(PreviewViewBuilderTest, "--no-sandbox --disable-gpu")
#include "PreviewViewBuilderTest.moc"
