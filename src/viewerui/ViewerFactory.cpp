#include "viewerui/ViewerFactory.h"

#include "platform/LocalPath.h"
#include "platform/Plugins.h"
#include "viewerui/AnimationHolder.h"
#include "viewerui/ArchiveViewerView.h"
#include "viewerui/AudioPlayerView.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/FontViewerView.h"
#include "viewerui/GenericPreview.h"
#include "viewerui/ImageViewerView.h"
#include "viewerui/LottieViewerView.h"
#include "viewerui/MediaPlayers.h"
#include "viewerui/PdfViewers.h"
#include "viewerui/RichTextEditorView.h"
#include "viewerui/SourceEditingView.h"
#include "viewerui/SvgDrawingView.h"
#include "viewerui/TableViewerView.h"
#include "viewerui/VLCPlayerView.h"
#include "viewerui/WebViewers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QOpenGLContext>

// Qt's setter for the context every later GL context shares with; the web engine reads it
// back when it loads. Exported by Qt GUI, declared only in its private headers.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace Vorel {

namespace {

// Audio that is not a movie: the type or one of its ancestors is an audio type.
bool isAudioOnly(const FileItem &item)
{
    if (!item.contentType())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForName(*item.contentType());
    QStringList names = type.isValid() ? type.allAncestors() : QStringList();
    names.prepend(*item.contentType());
    bool isAudio = false;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("video/")))
            return false;
        isAudio = isAudio || name.startsWith(QLatin1String("audio/"));
    }
    return isAudio;
}

// The web engine draws its pages in GL contexts shared with the windows'; it refuses to
// start without the context they share. Asking for it before the application exists
// would make it at every start, loading the GL driver before the first window (a third
// of the start on a software renderer), so it is made here, before the engine is first
// mapped. No view of Vorel draws with GL before that, so none misses the sharing.
void shareGlContextsWithWebEngine()
{
    if (QOpenGLContext::globalShareContext() != nullptr)
        return;
    // Owned by the application for the rest of the process, as the engine keeps using it.
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}

// The plugin `name` as `Interface`; none after telling `failed` why.
template <class Interface>
Interface *pluginOrWhy(const QString &name, const QString &otherVersion, Error *failed)
{
    const Result<Interface *> plugin = loadPluginAs<Interface>(name, otherVersion);
    if (plugin)
        return *plugin;
    *failed = plugin.error();
    return nullptr;
}

// The web viewers, loaded with the web engine when the first of them opens; none after
// telling `failed` why.
WebViewers *webViewers(Error *failed)
{
    shareGlContextsWithWebEngine();
    return pluginOrWhy<WebViewers>(QStringLiteral("webviewers"),
                                   QObject::tr("The web viewers’ plugin is of another version."),
                                   failed);
}

// The PDF view, loaded with the PDF library when the first PDF opens; none after telling
// `failed` why.
PdfViewers *pdfViewers(Error *failed)
{
    return pluginOrWhy<PdfViewers>(QStringLiteral("pdfviewers"),
                                   QObject::tr("The PDF viewer’s plugin is of another version."),
                                   failed);
}

} // namespace

MediaPlayers *mediaPlayers(Error *failed)
{
    return pluginOrWhy<MediaPlayers>(
        QStringLiteral("mediaplayers"),
        QObject::tr("The media players’ plugin is of another version."), failed);
}

QWidget *makeUnavailableView(const QString &message, const Error &failure, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("viewerUnavailable"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(24);
    label->setText(message + u'\n' + failure.detail);
    return label;
}

QWidget *
makeViewer(const FileItem &item, ViewerKind kind, const ViewerContext &context, QWidget *parent)
{
    switch (kind) {
    case ViewerKind::image:
        return new ImageViewerView(item.url(), parent);
    case ViewerKind::svg: {
        const QUrl url = item.url();
        return new SourceEditingView(
            url, [url] { return new SvgDrawingView(url); }, parent);
    }
    case ViewerKind::pdf: {
        Error failure;
        if (PdfViewers *viewers = pdfViewers(&failure))
            return viewers->makePdfView(item.url(), parent);
        return makeUnavailableView(QObject::tr("This PDF can’t be shown."), failure, parent);
    }
    case ViewerKind::font:
        return new FontViewerView(item.url(), parent);
    case ViewerKind::text:
        if (TextEditorView::isCodeFile(item.url(), TextEditorView::Mode::edit))
            return new CodeEditorView(item.url(), TextEditorView::Mode::edit, parent);
        return new TextEditorView(item.url(), TextEditorView::Mode::edit, parent);
    case ViewerKind::json: {
        const QUrl url = item.url();
        return new SourceEditingView(
            url, [url] { return new CodeEditorView(url, TextEditorView::Mode::formattedJSON); },
            parent);
    }
    case ViewerKind::archive:
        return new ArchiveViewerView(item.url(), context.openFolder, parent);
    case ViewerKind::table:
        return new TableViewerView(item.url(), parent);
    case ViewerKind::richText:
        return new RichTextEditorView(item.url(), parent);
    case ViewerKind::lottie:
        return new LottieViewerView(item.url(), parent);
    case ViewerKind::model: {
        Error failure;
        if (WebViewers *viewers = webViewers(&failure))
            return viewers->makeModelView(item.url(), parent);
        return makeUnavailableView(QObject::tr("This model can’t be shown."), failure, parent);
    }
    case ViewerKind::html:
    case ViewerKind::markdown: {
        const QUrl url = item.url();
        const auto content =
            kind == ViewerKind::html ? WebViewers::Content::html : WebViewers::Content::markdown;
        // A program the document links to is shown in its folder rather than run.
        std::function<void(const QUrl &)> reveal;
        if (context.revealItems) {
            reveal = [revealItems = context.revealItems](const QUrl &file) {
                revealItems(urlFromLocalPath(parentLocalPath(localPathBytes(file))), {file});
            };
        }
        return new SourceEditingView(
            url,
            [url, content, reveal]() -> QWidget * {
                Error failure;
                if (WebViewers *viewers = webViewers(&failure))
                    return viewers->makeDocumentView(url, content, reveal, nullptr);
                return makeUnavailableView(QObject::tr("This document can’t be shown."), failure,
                                           nullptr);
            },
            parent);
    }
    case ViewerKind::media: {
        // The further containers, and transport streams, play through libVLC; the rest
        // through the audio engine or, for movies, the platform's media stack.
        const QString ext = QFileInfo(item.name).suffix().toLower();
        if (vlcExtensions().contains(ext) || ext == QLatin1String("ts"))
            return new VLCPlayerView(item.url(), parent);
        // Both the audio engine's sound output and the movie player come with the
        // platform's media stack.
        const bool isAudio = isAudioOnly(item);
        Error failure;
        MediaPlayers *players = mediaPlayers(&failure);
        if (!players)
            return makeUnavailableView(
                isAudio ? AudioPlayback::tr("The sound output cannot play this file.")
                        : VLCPlayerView::tr("This file can’t be played."),
                failure, parent);
        if (isAudio)
            return new AudioPlayerView(item, context.thumbnails, context.revealItems, parent);
        return players->makeVideoPlayer(item.url(), context.revealItems, parent);
    }
    case ViewerKind::animation:
        return new AnimationHolder(item.url(), parent);
    // Each of these gets its own view as it is built; until then the file is
    // described rather than refused.
    case ViewerKind::quickLook:
        break;
    }
    return new GenericPreview(item, context.thumbnails, parent);
}

} // namespace Vorel
