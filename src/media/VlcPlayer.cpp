#include "media/VlcPlayer.h"

#include "platform/FileReading.h"
#include "platform/IoExecutor.h"
#include "platform/LibraryFunctions.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vlc/vlc.h>

namespace Vorel {

namespace {

// libVLC is opened when the first player is made, not linked: it and its core would map
// their dozens of libraries into every start of the program, most of which never play.
#define VOREL_LIBVLC_FUNCTIONS(X)                                                                  \
    X(libvlc_audio_get_track)                                                                      \
    X(libvlc_audio_get_track_description)                                                          \
    X(libvlc_audio_get_volume)                                                                     \
    X(libvlc_audio_set_track)                                                                      \
    X(libvlc_audio_set_volume)                                                                     \
    X(libvlc_event_attach)                                                                         \
    X(libvlc_event_detach)                                                                         \
    X(libvlc_media_add_option)                                                                     \
    X(libvlc_media_new_path)                                                                       \
    X(libvlc_media_player_add_slave)                                                               \
    X(libvlc_media_player_event_manager)                                                           \
    X(libvlc_media_player_get_length)                                                              \
    X(libvlc_media_player_get_rate)                                                                \
    X(libvlc_media_player_get_state)                                                               \
    X(libvlc_media_player_get_time)                                                                \
    X(libvlc_media_player_is_playing)                                                              \
    X(libvlc_media_player_is_seekable)                                                             \
    X(libvlc_media_player_new)                                                                     \
    X(libvlc_media_player_play)                                                                    \
    X(libvlc_media_player_release)                                                                 \
    X(libvlc_media_player_set_media)                                                               \
    X(libvlc_media_player_set_pause)                                                               \
    X(libvlc_media_player_set_position)                                                            \
    X(libvlc_media_player_set_rate)                                                                \
    X(libvlc_media_player_set_time)                                                                \
    X(libvlc_media_player_stop)                                                                    \
    X(libvlc_media_release)                                                                        \
    X(libvlc_media_retain)                                                                         \
    X(libvlc_media_slaves_add)                                                                     \
    X(libvlc_media_tracks_get)                                                                     \
    X(libvlc_media_tracks_release)                                                                 \
    X(libvlc_new)                                                                                  \
    X(libvlc_track_description_list_release)                                                       \
    X(libvlc_video_get_size)                                                                       \
    X(libvlc_video_get_spu)                                                                        \
    X(libvlc_video_get_spu_description)                                                            \
    X(libvlc_video_set_callbacks)                                                                  \
    X(libvlc_video_set_format_callbacks)                                                           \
    X(libvlc_video_set_spu)

VOREL_FUNCTION_TABLE(LibVLC, VOREL_LIBVLC_FUNCTIONS)

// The functions of libVLC 3, resolved once and kept for the process; none when it is not
// installed. Main thread, when the first player is made.
const LibVLC *loadLibVLC()
{
    // Never unloaded: players of closed views may still be stopping on a worker.
    static const LibVLC *functions = loadLibraryFunctions<LibVLC>(QStringLiteral("vlc"), 5);
    return functions;
}

// Only where a player or media exists, so after a load that succeeded.
const LibVLC &vlc() { return *loadLibVLC(); }

struct MediaRelease
{
    void operator()(libvlc_media_t *media) const { vlc().libvlc_media_release(media); }
};
using MediaHandle = std::unique_ptr<libvlc_media_t, MediaRelease>;

struct TrackListRelease
{
    void operator()(libvlc_track_description_t *list) const
    {
        vlc().libvlc_track_description_list_release(list);
    }
};
using TrackListHandle = std::unique_ptr<libvlc_track_description_t, TrackListRelease>;

// The one library of the process, made on first use and never released: libVLC's
// plugin scan is costly, and players of closed views may still be stopping on a worker.
libvlc_instance_t *sharedLibVLC()
{
    static libvlc_instance_t *instance = []() -> libvlc_instance_t * {
        if (!loadLibVLC())
            return nullptr;
        const QList<QByteArray> options = VlcPlayer::libraryOptions();
        std::vector<const char *> argv;
        for (const QByteArray &option : options)
            argv.push_back(option.constData());
        return vlc().libvlc_new(int(argv.size()), argv.data());
    }();
    return instance;
}

QList<VlcTrack> tracksFrom(libvlc_track_description_t *list)
{
    const TrackListHandle owner(list);
    QList<VlcTrack> tracks;
    for (const libvlc_track_description_t *entry = list; entry; entry = entry->p_next)
        tracks.append(
            {entry->i_id, entry->psz_name ? QString::fromUtf8(entry->psz_name) : QString()});
    return tracks;
}

// A file URI of the exact path bytes: every byte but the separators and the unreserved
// characters percent-encoded, so no name is mistaken for another.
QByteArray fileUri(const QByteArray &pathBytes)
{
    return "file://" + pathBytes.toPercentEncoding("/");
}

// The subtitle formats libVLC reads from a file of their own.
bool isSubtitleExtension(const QByteArray &extension)
{
    static const QList<QByteArray> extensions = {"srt", "ass", "ssa", "vtt", "sub", "idx",
                                                 "smi", "sami", "usf", "jss", "mpl2", "ttml"};
    return extensions.contains(extension.toLower());
}

// Most subtitle files looked for beside a media file, and most entries read for them: a
// folder of a million files is not read to its end.
constexpr int mostSubtitles = 16;
constexpr int mostEntriesRead = 100'000;

// A subtitle file found beside a media file, open: libVLC is handed this descriptor, so
// that what it reads is the file that was checked, whatever the name leads to by then.
struct SubtitleFile
{
    QByteArray path;
    std::shared_ptr<UniqueFd> file;
    bool operator<(const SubtitleFile &other) const { return path < other.path; }
};

// The subtitle files beside a media file: those named exactly as it, and the others.
struct Subtitles
{
    QList<SubtitleFile> exact;
    QList<SubtitleFile> further;
};

// Adds to `found` the regular files in the folder open as `folderFd` (at `folder`) that
// hold the subtitles of a media file named `stem` and an extension: named as it, or
// beginning with its name and a dot ("film.en.srt"), with a subtitle extension.
void addSubtitlesIn(int folderFd, const QByteArray &folder, const QByteArray &stem, Subtitles &found)
{
    const int listingFd = ::dup(folderFd);
    if (listingFd < 0)
        return;
    DIR *listing = ::fdopendir(listingFd);
    if (listing == nullptr) {
        ::close(listingFd);
        return;
    }
    int read = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (++read > mostEntriesRead || found.exact.size() + found.further.size() >= mostSubtitles)
            break;
        const QByteArray entryName(entry->d_name);
        const qsizetype entryDot = entryName.lastIndexOf('.');
        if (entryDot <= 0 || !isSubtitleExtension(entryName.mid(entryDot + 1)))
            continue;
        const QByteArray entryStem = entryName.left(entryDot).toLower();
        const bool isExact = entryStem == stem;
        if (!isExact && !entryStem.startsWith(stem + '.'))
            continue;
        // Opened as checked: a FIFO or device under a subtitle's name would hold libVLC's
        // reader, and a link swapped in later is never followed.
        UniqueFd file = openForReadingAt(folderFd, entryName);
        if (!file)
            continue;
        const QByteArray path = (folder == "/" ? QByteArray() : folder) + '/' + entryName;
        (isExact ? found.exact : found.further)
            .append({path, std::make_shared<UniqueFd>(std::move(file))});
    }
    ::closedir(listing);
}

// The subtitle files of the media file at `pathBytes`: beside it, then in a folder of
// subtitles beside it ("Subs", "subtitles"…), as a player finding them by the media's
// name would. libVLC finds them itself only beside a path it opens by name. Reads the
// folders: never on the main thread.
Subtitles subtitlesBeside(const QByteArray &pathBytes)
{
    const qsizetype slash = pathBytes.lastIndexOf('/');
    if (slash < 0)
        return {};
    const QByteArray folder = slash == 0 ? QByteArray("/") : pathBytes.left(slash);
    const QByteArray name = pathBytes.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = (dot > 0 ? name.left(dot) : name).toLower();
    if (stem.isEmpty())
        return {};
    const UniqueFd folderFd(
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!folderFd)
        return {};
    Subtitles found;
    addSubtitlesIn(folderFd.get(), folder, stem, found);
    QList<SubtitleFile> named; // named exactly as the video, in a folder of subtitles
    for (const char *subfolder : {"Subtitles", "subtitles", "Subs", "subs"}) {
        const UniqueFd inner(::openat(folderFd.get(), subfolder,
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        if (inner) {
            const QByteArray innerPath = (folder == "/" ? QByteArray() : folder) + '/' + subfolder;
            Subtitles within;
            addSubtitlesIn(inner.get(), innerPath, stem, within);
            // One named as the video is its subtitle, as one beside it is: shown from the
            // start, after those beside it.
            named.append(within.exact);
            found.further.append(within.further);
        }
    }
    std::sort(found.exact.begin(), found.exact.end());
    std::sort(named.begin(), named.end());
    std::sort(found.further.begin(), found.further.end());
    found.exact.append(named);
    return found;
}

constexpr unsigned align32(unsigned value) { return (value + 31u) & ~31u; }

} // namespace

struct VlcPlayer::Frames
{
    struct FreeBytes
    {
        void operator()(uchar *bytes) const { std::free(bytes); }
    };

    MediaHandle media; // the file played, for its track's picture size
    std::mutex mutex;
    QPointer<QObject> receiver; // the player, set on the main thread; cleared before it goes
    std::unique_ptr<uchar, FreeBytes> buffers[2];
    int width = 0;
    int height = 0;
    int pitch = 0;
    int rows = 0;
    int generation = 0; // counts the formats set up, so the visible size is asked again
    int back = 0;       // the buffer libVLC fills; its video thread alone changes it
    int front = -1;     // the last complete frame
    bool isFresh = false;
    bool isPosted = false;
    VlcFrameStats stats;

    // libVLC's video output draws its last picture again every 80 ms while paused, each
    // time converting it to RGB again: a paused window would cost a few percent of a core
    // for as long as it stays open. Once the picture is known to be still, the video
    // thread is held in `lock` until something may change the picture (play, a seek, a
    // subtitle choice, the end). No other libVLC thread waits for the video thread while
    // paused, and every call of ours that needs it wakes it first; `restLimit` bounds each
    // rest all the same, so that anything unforeseen in libVLC is late, never stuck.
    static constexpr auto restLimit = std::chrono::seconds(5);
    // A new picture is not yet the one to rest on: a seek while a subtitle shows first
    // changes the old picture (its subtitle goes) before the picture it lands on comes,
    // and that picture's subtitle comes after it. The thread rests once the picture has
    // stayed the same this long; libVLC draws at any pace around a seek (dozens of
    // pictures within milliseconds), so a count of pictures would say nothing of time.
    static constexpr auto stillBeforeRest = std::chrono::seconds(1);
    // After a seek that lands on the very same picture no new frame tells that the seek
    // is done: the video thread then rests only this long after the command, long past
    // any seek.
    static constexpr auto unchangedBeforeRest = std::chrono::seconds(10);
    std::condition_variable wake;
    bool isPauseWanted = false; // the last command was a pause
    bool isPauseDone = false;   // libVLC reported it, and has reported no state since
    bool isClosing = false;     // playback ends: the video thread never rests again
    bool hasNewSinceRouse = false;
    bool wasRepeat = false; // the picture drawn last was the one before it again
    // When the picture last changed, or a command may have changed it.
    std::chrono::steady_clock::time_point changedAt = std::chrono::steady_clock::now();

    bool mayRest() const
    {
        return !isClosing && isPauseWanted && isPauseDone && wasRepeat
               && std::chrono::steady_clock::now() - changedAt
                      >= (hasNewSinceRouse ? std::chrono::steady_clock::duration(stillBeforeRest)
                                           : unchangedBeforeRest);
    }

    // Wakes the video thread and keeps it awake until the picture it draws settles again.
    // Under the mutex.
    void rouse()
    {
        hasNewSinceRouse = false;
        changedAt = std::chrono::steady_clock::now();
        wasRepeat = false;
        wake.notify_all();
    }

    // libVLC's event thread (or the thread that changed the state): the pause is done
    // once libVLC says so; any other state ends the rest.
    static void stateChanged(const libvlc_event_t *event, void *opaque)
    {
        auto *frames = static_cast<Frames *>(opaque);
        const std::lock_guard lock(frames->mutex);
        frames->isPauseDone = event->type == libvlc_MediaPlayerPaused;
        if (!frames->isPauseDone)
            frames->wake.notify_all();
    }

    // Buffering is left out: libVLC reports it during a seek while paused, which stays paused.
    static constexpr libvlc_event_e stateEvents[] = {
        libvlc_MediaPlayerOpening, libvlc_MediaPlayerPlaying,    libvlc_MediaPlayerPaused,
        libvlc_MediaPlayerStopped, libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError,
    };

    // libVLC's video thread: the source's size in 32-bit RGB, rows and lines padded to
    // 32 as its converters expect, the planes 32-byte aligned.
    static unsigned setup(void **opaque,
                          char *chroma,
                          unsigned *width,
                          unsigned *height,
                          unsigned *pitches,
                          unsigned *lines)
    {
        auto *frames = static_cast<Frames *>(*opaque);
        if (*width == 0 || *height == 0 || *width > 16384 || *height > 16384)
            return 0;
        // The decoder's size may count padding rows below the picture; the track's own
        // size is the picture's, its pixels made square, and libVLC scales to what is
        // asked here. A stream that has not told its size yet keeps the decoder's.
        if (frames->media) {
            libvlc_media_track_t **tracks = nullptr;
            const unsigned count = vlc().libvlc_media_tracks_get(frames->media.get(), &tracks);
            for (unsigned i = 0; i < count; ++i) {
                const libvlc_media_track_t *track = tracks[i];
                if (track->i_type != libvlc_track_video || track->video->i_width == 0
                    || track->video->i_height == 0 || track->video->i_width > 16384
                    || track->video->i_height > 16384)
                    continue;
                unsigned pictureWidth = track->video->i_width;
                if (track->video->i_sar_num > 0 && track->video->i_sar_den > 0)
                    pictureWidth = unsigned(std::clamp<quint64>(
                        quint64(pictureWidth) * track->video->i_sar_num / track->video->i_sar_den,
                        16, 16384));
                *width = pictureWidth;
                *height = track->video->i_height;
                break;
            }
            vlc().libvlc_media_tracks_release(tracks, count);
        }
        std::memcpy(chroma, "RV32", 4);
        const unsigned pitch = align32(*width * 4);
        const unsigned rows = align32(*height);
        std::unique_ptr<uchar, FreeBytes> first(
            static_cast<uchar *>(std::aligned_alloc(32, size_t(pitch) * rows)));
        std::unique_ptr<uchar, FreeBytes> second(
            static_cast<uchar *>(std::aligned_alloc(32, size_t(pitch) * rows)));
        if (!first || !second)
            return 0;
        std::memset(first.get(), 0, size_t(pitch) * rows);
        std::memset(second.get(), 0, size_t(pitch) * rows);
        const std::lock_guard lock(frames->mutex);
        frames->buffers[0] = std::move(first);
        frames->buffers[1] = std::move(second);
        frames->width = int(*width);
        frames->height = int(*height);
        frames->pitch = int(pitch);
        frames->rows = int(rows);
        frames->back = 0;
        frames->front = -1;
        frames->isFresh = false;
        ++frames->generation;
        pitches[0] = pitch;
        lines[0] = rows;
        // One picture at a time: each is locked, filled and shown before the next.
        return 1;
    }

    static void cleanup(void *opaque)
    {
        auto *frames = static_cast<Frames *>(opaque);
        const std::lock_guard lock(frames->mutex);
        frames->buffers[0].reset();
        frames->buffers[1].reset();
        frames->front = -1;
        frames->isFresh = false;
    }

    static void *lock(void *opaque, void **planes)
    {
        auto *frames = static_cast<Frames *>(opaque);
        std::unique_lock guard(frames->mutex);
        if (frames->mayRest()) {
            const auto until = std::chrono::steady_clock::now() + restLimit;
            frames->stats.isResting = true;
            ++frames->stats.rests;
            while (frames->mayRest()
                   && frames->wake.wait_until(guard, until) == std::cv_status::no_timeout) {
            }
            frames->stats.isResting = false;
        }
        planes[0] = frames->buffers[frames->back].get();
        return nullptr;
    }

    static void display(void *opaque, void *)
    {
        auto *frames = static_cast<Frames *>(opaque);
        const std::lock_guard lock(frames->mutex);
        // libVLC draws its last picture again every 80 ms while paused, and a still scene
        // repeats it while playing: the same picture again is no new frame, and handing
        // it over would keep a paused window repainting for as long as it is open.
        const uchar *filled = frames->buffers[frames->back].get();
        const uchar *shown = frames->front >= 0 ? frames->buffers[frames->front].get() : nullptr;
        if (filled != nullptr && shown != nullptr
            && std::memcmp(filled, shown, size_t(frames->pitch) * size_t(frames->rows)) == 0) {
            ++frames->stats.repeated;
            frames->wasRepeat = true;
            return;
        }
        frames->wasRepeat = false;
        frames->changedAt = std::chrono::steady_clock::now();
        frames->hasNewSinceRouse = true;
        frames->front = frames->back;
        frames->back = 1 - frames->back;
        frames->isFresh = true;
        ++frames->stats.decoded;
        if (frames->isPosted || frames->receiver.isNull())
            return;
        frames->isPosted = true;
        // Posted under the mutex, which the player takes to clear the pointer before it
        // goes; a frame posted to a player that went meanwhile is dropped.
        IoExecutor::toMainThread(frames->receiver, [](QObject &player) {
            Q_EMIT static_cast<VlcPlayer &>(player).frameReady();
        });
    }
};

void VlcPlayer::PlayerRelease::operator()(libvlc_media_player_t *player) const
{
    vlc().libvlc_media_player_release(player);
}

QList<QByteArray> VlcPlayer::libraryOptions()
{
    return {
        // Subtitles blended into the frames 110 pixels above the bottom.
        QByteArrayLiteral("--sub-margin=110"),
        // Frames come through callbacks, never a window of libVLC's: its threads must
        // not touch the X display, which Qt owns (and which may not be X at all).
        QByteArrayLiteral("--no-xlib"),
        // Otherwise the file name is drawn into the first seconds of every picture.
        QByteArrayLiteral("--no-video-title-show"),
        // The desktop's sound server (PulseAudio or PipeWire's Pulse service), never
        // an ALSA device taken directly.
        QByteArrayLiteral("--aout=pulse"),
    };
}

// What opening a media file on a worker found.
struct VlcPlayer::Opened
{
    std::shared_ptr<UniqueFd> file; // none when it was refused
    int error = 0;                  // why not: EINVAL for what is no regular file
    Subtitles subtitles;            // the subtitle files beside it
};

VlcPlayer::VlcPlayer(const QByteArray &pathBytes, bool withVideo, QObject *parent)
    : QObject(parent)
    , m_frames(std::make_shared<Frames>())
    , m_pathBytes(pathBytes)
    , m_withVideo(withVideo)
{
    libvlc_instance_t *library = sharedLibVLC();
    if (library == nullptr)
        return;
    m_player.reset(vlc().libvlc_media_player_new(library));
    if (!m_player)
        return;
    m_frames->receiver = this;
    libvlc_event_manager_t *events = vlc().libvlc_media_player_event_manager(m_player.get());
    for (const libvlc_event_e type : Frames::stateEvents)
        vlc().libvlc_event_attach(events, type, &Frames::stateChanged, m_frames.get());
    vlc().libvlc_video_set_format_callbacks(m_player.get(), &Frames::setup, &Frames::cleanup);
    vlc().libvlc_video_set_callbacks(m_player.get(), &Frames::lock, nullptr, &Frames::display,
                                     m_frames.get());
    // The file is opened as every file from outside is, off the main thread: a FIFO or
    // device swapped in under a media file's name is refused at once instead of holding
    // libVLC's reader, and libVLC reads the very file that was checked.
    m_open = IoExecutor::shared().run(
        IoExecutor::Lane::Decoding, this,
        [pathBytes](const IoExecutor::Token &) {
            Opened opened;
            errno = 0;
            UniqueFd fd = openForReading(pathBytes);
            if (!fd) {
                opened.error = errno != 0 ? errno : ENOENT;
                return opened;
            }
            opened.file = std::make_shared<UniqueFd>(std::move(fd));
            opened.subtitles = subtitlesBeside(pathBytes);
            return opened;
        },
        [this](const Opened &opened) { mediaOpened(opened); });
}

void VlcPlayer::mediaOpened(const Opened &opened)
{
    if (!m_player)
        return;
    if (!opened.file) {
        const QString name = QFileInfo(QFile::decodeName(m_pathBytes)).fileName();
        m_refusal = opened.error == EINVAL
                        ? tr("“%1” can’t be played: it isn’t a regular file.").arg(name)
                        : tr("“%1” can’t be opened: %2")
                              .arg(name, QString::fromLocal8Bit(std::strerror(opened.error)));
        Q_EMIT refused();
        return;
    }
    m_file = opened.file;
    libvlc_instance_t *library = sharedLibVLC();
    // libVLC opens a descriptor of its own on the same file, by the name of this one,
    // whenever playback starts; this one stays open until the player is released.
    const QByteArray name = descriptorPath(m_file->get());
    const MediaHandle media(vlc().libvlc_media_new_path(library, name.constData()));
    if (!media)
        return;
    if (!m_withVideo)
        vlc().libvlc_media_add_option(media.get(), ":no-video");
    // Beside that name lie the process's descriptors, not the file's subtitles: those were
    // looked for beside the file itself.
    vlc().libvlc_media_add_option(media.get(), ":no-sub-autodetect-file");
    // The first of them by priority is shown from the start, as libVLC's own finds are.
    // Each is handed as the descriptor opened when it was checked, kept open as the
    // media file's is.
    m_subtitleSources.clear();
    for (const auto &[subtitles, priority] :
         {std::pair{&opened.subtitles.exact, 4}, std::pair{&opened.subtitles.further, 3}}) {
        for (const SubtitleFile &subtitle : *subtitles) {
            const QByteArray source = fileUri(descriptorPath(subtitle.file->get()));
            vlc().libvlc_media_slaves_add(media.get(), libvlc_media_slave_type_subtitle,
                                          unsigned(priority), source.constData());
            m_subtitleFiles.append(subtitle.file);
            m_subtitleSources.append(source);
        }
    }
    vlc().libvlc_media_retain(media.get());
    m_frames->media.reset(media.get());
    vlc().libvlc_media_player_set_media(m_player.get(), media.get());
    Q_EMIT mediaSet();
    if (m_isPlayWanted)
        play();
}

VlcPlayer::~VlcPlayer() { shutDown(); }

void VlcPlayer::shutDown()
{
    if (!m_player)
        return;
    {
        const std::lock_guard lock(m_frames->mutex);
        m_frames->receiver = nullptr;
        // Stopping waits for the video thread, which must not be resting then.
        m_frames->isClosing = true;
        m_frames->rouse();
    }
    m_open.cancel();
    // The worker owns the buffers until the callbacks are detached, so no video thread
    // ever writes into freed memory; and the file until libVLC has stopped reading it.
    std::shared_ptr<libvlc_media_player_t> player(m_player.release(), PlayerRelease());
    std::shared_ptr<Frames> frames = m_frames;
    IoExecutor::shared().post(IoExecutor::Lane::Decoding, [player, frames, file = std::move(m_file),
                                                           subtitles = std::move(m_subtitleFiles)] {
        vlc().libvlc_media_player_stop(player.get());
        vlc().libvlc_video_set_callbacks(player.get(), nullptr, nullptr, nullptr, nullptr);
        vlc().libvlc_video_set_format_callbacks(player.get(), nullptr, nullptr);
        libvlc_event_manager_t *events = vlc().libvlc_media_player_event_manager(player.get());
        for (const libvlc_event_e type : Frames::stateEvents)
            vlc().libvlc_event_detach(events, type, &Frames::stateChanged, frames.get());
    });
}

void VlcPlayer::rouseVideo(bool endsPause)
{
    const std::lock_guard lock(m_frames->mutex);
    if (endsPause)
        m_frames->isPauseWanted = false;
    m_frames->rouse();
}

void VlcPlayer::play()
{
    if (!m_player)
        return;
    m_isPlayWanted = true;
    if (!m_frames->media)
        return; // played once the file is open
    rouseVideo(true);
    vlc().libvlc_media_player_play(m_player.get());
}

void VlcPlayer::pause()
{
    if (!m_player)
        return;
    m_isPlayWanted = false;
    {
        const std::lock_guard lock(m_frames->mutex);
        m_frames->isPauseWanted = true;
    }
    vlc().libvlc_media_player_set_pause(m_player.get(), 1);
}

void VlcPlayer::stop()
{
    if (!m_player)
        return;
    m_isPlayWanted = false;
    rouseVideo(true); // stopping waits for the video thread
    vlc().libvlc_media_player_stop(m_player.get());
}

bool VlcPlayer::isPlaying() const
{
    return m_player && vlc().libvlc_media_player_is_playing(m_player.get()) != 0;
}

VlcPlayer::State VlcPlayer::state() const
{
    if (!m_refusal.isEmpty())
        return State::error;
    if (!m_player)
        return State::stopped;
    switch (vlc().libvlc_media_player_get_state(m_player.get())) {
    case libvlc_NothingSpecial:
        return State::idle;
    case libvlc_Opening:
        return State::opening;
    case libvlc_Buffering:
        return State::buffering;
    case libvlc_Playing:
        return State::playing;
    case libvlc_Paused:
        return State::paused;
    case libvlc_Stopped:
        return State::stopped;
    case libvlc_Ended:
        return State::ended;
    case libvlc_Error:
        return State::error;
    }
    return State::error;
}

qint64 VlcPlayer::time() const
{
    return m_player ? std::max<qint64>(0, vlc().libvlc_media_player_get_time(m_player.get())) : 0;
}

void VlcPlayer::setTime(qint64 milliseconds)
{
    if (!m_player)
        return;
    rouseVideo(); // a paused player shows the picture it lands on
    vlc().libvlc_media_player_set_time(m_player.get(), milliseconds);
}

qint64 VlcPlayer::length() const
{
    return m_player ? vlc().libvlc_media_player_get_length(m_player.get()) : 0;
}

bool VlcPlayer::isSeekable() const
{
    return m_player && vlc().libvlc_media_player_is_seekable(m_player.get()) != 0;
}

void VlcPlayer::setPosition(double fraction)
{
    if (!m_player)
        return;
    rouseVideo();
    vlc().libvlc_media_player_set_position(m_player.get(), float(fraction));
}

bool VlcPlayer::setVolume(int volume)
{
    return m_player && vlc().libvlc_audio_set_volume(m_player.get(), volume) == 0;
}

int VlcPlayer::volume() const
{
    return m_player ? vlc().libvlc_audio_get_volume(m_player.get()) : -1;
}

float VlcPlayer::rate() const
{
    return m_player ? vlc().libvlc_media_player_get_rate(m_player.get()) : 1.0f;
}

void VlcPlayer::setRate(float rate)
{
    if (m_player)
        vlc().libvlc_media_player_set_rate(m_player.get(), rate);
}

QList<VlcTrack> VlcPlayer::subtitleTracks() const
{
    return m_player ? tracksFrom(vlc().libvlc_video_get_spu_description(m_player.get()))
                    : QList<VlcTrack>();
}

int VlcPlayer::currentSubtitle() const
{
    return m_player ? vlc().libvlc_video_get_spu(m_player.get()) : -1;
}

void VlcPlayer::setSubtitle(int id)
{
    if (!m_player)
        return;
    rouseVideo(); // the subtitle is drawn into the paused picture
    vlc().libvlc_video_set_spu(m_player.get(), id);
}

QList<VlcTrack> VlcPlayer::audioTracks() const
{
    return m_player ? tracksFrom(vlc().libvlc_audio_get_track_description(m_player.get()))
                    : QList<VlcTrack>();
}

int VlcPlayer::currentAudioTrack() const
{
    return m_player ? vlc().libvlc_audio_get_track(m_player.get()) : -1;
}

void VlcPlayer::setAudioTrack(int id)
{
    if (m_player)
        vlc().libvlc_audio_set_track(m_player.get(), id);
}

bool VlcPlayer::addSubtitleFile(const QByteArray &pathBytes)
{
    if (!m_player || !pathBytes.startsWith('/'))
        return false;
    rouseVideo();
    return vlc().libvlc_media_player_add_slave(m_player.get(), libvlc_media_slave_type_subtitle,
                                               fileUri(pathBytes).constData(), true)
           == 0;
}

QImage VlcPlayer::takeFrame()
{
    const std::lock_guard lock(m_frames->mutex);
    m_frames->isPosted = false;
    if (!m_frames->isFresh || m_frames->front < 0 || !m_frames->buffers[m_frames->front])
        return QImage();
    m_frames->isFresh = false;
    ++m_frames->stats.taken;
    // A stream that had not told its picture size when the buffers were made gets the
    // decoder's, padding rows included; the picture lies at the top left of it.
    QSize size(m_frames->width, m_frames->height);
    if (m_visibleFor != m_frames->generation) {
        unsigned width = 0;
        unsigned height = 0;
        if (m_player && vlc().libvlc_video_get_size(m_player.get(), 0, &width, &height) == 0
            && width > 0 && height > 0) {
            m_visible = QSize(int(width), int(height));
            m_visibleFor = m_frames->generation;
        } else {
            m_visible = QSize();
        }
    }
    if (m_visible.isValid())
        size = size.boundedTo(m_visible);
    // Copied while libVLC fills the other buffer; the copy is ours alone afterwards.
    const QImage shared(m_frames->buffers[m_frames->front].get(), size.width(), size.height(),
                        m_frames->pitch, QImage::Format_RGB32);
    return shared.copy();
}

VlcFrameStats VlcPlayer::frameStats() const
{
    const std::lock_guard lock(m_frames->mutex);
    return m_frames->stats;
}

} // namespace Vorel
