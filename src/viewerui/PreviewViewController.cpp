#include "viewerui/PreviewViewController.h"

#include "desktop/Volumes.h"
#include "model/ByteCountFormatter.h"
#include "model/FolderSizeCalculator.h"
#include "model/FolderSizeRequest.h"
#include "model/HomePath.h"
#include "model/TextFormatters.h"
#include "platform/LocalPath.h"
#include "platform/PlainToolTip.h"
#include "platform/WhenFinished.h"
#include "viewer/ContentTypes.h"
#include "viewerui/ContentPreview.h"
#include "viewerui/PreviewViewBuilder.h"
#include "viewerui/ScaledIconView.h"
#include "viewerui/ViewerProtocols.h"

#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <sys/statvfs.h>

namespace Vorel {

namespace {

constexpr int titleLines = 3;

// The small system font of the column's secondary texts.
QFont smallFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(qMax(7.0, base.pointSizeF() * 11.0 / 13.0));
    return font;
}

// A value of the grid: shortened in the middle to the width it gets, the whole text
// in its tool tip. Its width comes from the grid, never from its text, so shortening
// cannot make the grid shrink it again.
class ElidedValueLabel final : public QLabel
{
public:
    ElidedValueLabel(const QString &text, QWidget *parent)
        : QLabel(parent)
        , m_fullText(text)
    {
        setTextFormat(Qt::PlainText);
        setToolTip(plainToolTip(text));
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, width());
        if (shown != text())
            setText(shown);
    }

private:
    QString m_fullText;
};

// The text that fits `lines` lines of `width`, wrapped anywhere, shortened in the
// middle when it does not.
QString fitLines(const QString &text, const QFontMetrics &metrics, int width, int lines)
{
    if (width <= 0 || text.isEmpty())
        return text;
    const int limit = metrics.lineSpacing() * lines;
    const auto fits = [&](const QString &candidate) {
        return metrics
                   .boundingRect(QRect(0, 0, width, limit * 4),
                                 Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, candidate)
                   .height()
               <= limit;
    };
    if (fits(text))
        return text;
    // The widest single-line elision whose wrapped form still fits.
    int low = 0;
    int high = width * lines;
    QString best = metrics.elidedText(text, Qt::ElideMiddle, 0);
    while (low <= high) {
        const int middle = (low + high) / 2;
        const QString candidate = metrics.elidedText(text, Qt::ElideMiddle, middle);
        if (fits(candidate)) {
            best = candidate;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

// "1 item", "3 items", "1,234 items".
QString itemCountText(qsizetype count)
{
    if (count == 1)
        return QObject::tr("1 item");
    return QLocale().toString(qint64(count)) + QObject::tr(" items");
}

// The folder holding the item, as the user reads it.
QString whereText(const QUrl &url)
{
    const QByteArray parent = parentLocalPath(standardizedLocalPath(url));
    return pathWithTilde(displayPath(urlFromLocalPath(parent)));
}

} // namespace

// What a folder's look-up found off the main thread: the path with its links
// resolved, and the volume rows when the folder is the root of a mount.
struct PreviewViewController::FolderFacts
{
    QUrl resolved;
    QList<DetailRow> volumeRows;
};

PreviewViewController::PreviewViewController(FolderSizeCalculator *folderSizes,
                                             ThumbnailCache *thumbnails,
                                             QObject *parent)
    : QObject(parent)
    , m_folderSizes(folderSizes)
    , m_thumbnails(thumbnails)
{
    buildView();
}

PreviewViewController::~PreviewViewController()
{
    followFolder(nullptr);
    m_folderRead.cancel();
    m_bytesAdding.cancel();
    cancelFolderSize();
    m_details.cancel();
    if (m_view) {
        m_view->removeEventFilter(this);
        if (m_previewView) {
            if (auto *stoppable = dynamic_cast<StoppableViewer *>(m_previewView.data()))
                stoppable->stopViewer();
        }
        if (m_view->parent() == nullptr)
            delete m_view;
    }
}

QWidget *PreviewViewController::widget() { return m_view; }

void PreviewViewController::buildView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("previewColumn"));
    root->setMinimumWidth(minimumWidth);
    root->installEventFilter(this);
    m_view = root;

    auto *stack = new QVBoxLayout(root);
    stack->setContentsMargins(14, 12, 14, 14);
    stack->setSpacing(0);

    m_container = new QWidget(root);
    m_container->setObjectName(QStringLiteral("previewContainer"));
    auto *containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_container);
    stack->addSpacing(14);

    m_titleLabel = new QLabel(root);
    m_titleLabel->setObjectName(QStringLiteral("previewTitle"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_titleLabel->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * titleLines + 2);
    stack->addWidget(m_titleLabel);
    stack->addSpacing(6);

    m_kindLabel = new QLabel(root);
    m_kindLabel->setObjectName(QStringLiteral("previewKind"));
    m_kindLabel->setFont(smallFont(m_kindLabel->font()));
    m_kindLabel->setForegroundRole(QPalette::PlaceholderText);
    m_kindLabel->setTextFormat(Qt::PlainText);
    m_kindLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(m_kindLabel);
    stack->addSpacing(16);

    auto *header = new QLabel(tr("Information"), root);
    QFont headerFont = smallFont(header->font());
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    stack->addWidget(header);
    stack->addSpacing(6);

    m_gridWidget = new QWidget(root);
    m_gridWidget->setObjectName(QStringLiteral("previewDetails"));
    m_grid = new QGridLayout(m_gridWidget);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(6);
    m_grid->setHorizontalSpacing(10);
    m_grid->setColumnStretch(1, 1);
    stack->addWidget(m_gridWidget);
    stack->addStretch(1);
}

bool PreviewViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize) {
        // The preview takes half the column's height, whatever the texts below need.
        m_container->setFixedHeight(m_view->height() / 2);
        fitTitle();
    }
    return QObject::eventFilter(watched, event);
}

QString PreviewViewController::kindText() const { return m_kindLabel->text(); }

void PreviewViewController::setTitle(const QString &text)
{
    m_titleText = text;
    fitTitle();
}

void PreviewViewController::fitTitle()
{
    const int width = m_view->width() - 28;
    m_titleLabel->setText(
        fitLines(m_titleText, QFontMetrics(m_titleLabel->font()), width, titleLines));
}

void PreviewViewController::showPreview(const QList<FileItem> &selection, const QUrl &folder)
{
    m_folderRead.cancel();
    m_folderRead = {};
    m_bytesAdding.cancel();
    m_bytesAdding = {};
    if (!selection.isEmpty()) {
        showItems(selection);
        return;
    }
    // The pane's folder may sit on a mount that does not answer: read it off the
    // main thread, and show it only if nothing else was asked for meanwhile.
    m_folderRead = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [folder](const IoExecutor::Token &) { return readFileItem(folder); },
        [this](Result<FileItem> item) {
            m_folderRead = {};
            showItems(item ? QList<FileItem>{*item} : QList<FileItem>());
        });
}

void PreviewViewController::showItems(const QList<FileItem> &items)
{
    if (items.size() != 1)
        showMultipleItems(items);
    else
        showItem(items.first());
}

void PreviewViewController::showItem(const FileItem &item)
{
    if (m_shownUrl == item.url()) {
        followFolder(&item);
        if (m_shownModified == item.modified())
            return; // nothing changed
        // A folder changes its date whenever an item comes or goes: its preview,
        // details and running size stay, but a size already shown counts items that
        // may be gone (an emptied Trash), so it is counted again.
        if (item.isFolder) {
            m_shownModified = item.modified();
            recountFolderSize(item.url());
            return;
        }
        // A text of the same kind follows its file by itself, reading what it appends: a
        // new preview would read the whole file again for every line a log appends.
        const auto *content = qobject_cast<ContentPreview *>(m_previewView.data());
        if (content && content->followsItsFile() && item.contentType() == m_shownType) {
            m_shownModified = item.modified();
            showDetails(item);
            return;
        }
    }
    cancelFolderSize();
    m_shownUrl = item.url();
    m_shownModified = item.modified();
    m_shownType = item.contentType();
    followFolder(&item);
    setTitle(item.displayName());
    m_kindLabel->setText(item.kind());
    installPreviewView(buildPreviewView(item, true, m_thumbnails));
    showDetails(item);
}

void PreviewViewController::showMultipleItems(const QList<FileItem> &items)
{
    cancelFolderSize();
    m_shownUrl.reset();
    followFolder(nullptr);
    installPreviewView(items.isEmpty() ? nullptr : new ScaledIconView(severalItemsIcon()));
    setTitle(items.isEmpty() ? QString() : itemCountText(items.size()));
    m_bytesAdding.cancel();
    m_bytesAdding = {};
    const auto addUp = [](const QList<FileItem> &records, const IoExecutor::Token *token) {
        qint64 total = 0;
        qsizetype done = 0;
        for (const FileItem &item : records) {
            if (token != nullptr && ++done % 4096 == 0 && token->isCancelled())
                break;
            total += item.size.value_or(0);
        }
        return total;
    };
    const auto showBytes = [this](qint64 total) {
        m_kindLabel->setText(total > 0 ? byteCountFormatter().format(total) : QString());
    };
    // Up to a few thousand items are added up at once; a million take tens of
    // milliseconds, so their total follows from the background.
    if (items.size() <= 2000) {
        showBytes(addUp(items, nullptr));
    } else {
        m_kindLabel->clear();
        m_bytesAdding = IoExecutor::shared().run(
            IoExecutor::Lane::Compute, this,
            [items, addUp](const IoExecutor::Token &token) { return addUp(items, &token); },
            [this, showBytes](qint64 total) {
                m_bytesAdding = {};
                showBytes(total);
            });
    }
    m_detailRows.clear();
    showDetailRows();
}

void PreviewViewController::installPreviewView(QWidget *view)
{
    if (m_previewView)
        tearDownPreviewView(m_previewView);
    m_previewView = view;
    if (view == nullptr)
        return;
    view->setParent(m_container);
    m_container->layout()->addWidget(view);
    view->show();
}

void PreviewViewController::showDetails(const FileItem &item)
{
    m_detailRows = {
        {tr("Size"), item.size ? byteCountFormatter().format(*item.size) : QStringLiteral("--")},
        {tr("Created"), dateText(item.created())},
        {tr("Modified"), dateText(item.modified())},
        {tr("Where"), whereText(item.url())},
    };
    if (!item.tagNames.isEmpty())
        m_detailRows.append({tr("Tags"), item.tagNames.join(QStringLiteral(", "))});
    showDetailRows();

    if (!item.size)
        lookAtFolder(item);

    // A new item's facts replace the last one's, which are dropped when they arrive.
    ++m_detailsGeneration;
    m_details.cancel();
    const QString type = item.contentType().value_or(QString());
    if (type.isEmpty()
        || !(conformsTo(type, ContentFamily::Image)
             || conformsTo(type, ContentFamily::Audiovisual)))
        return; // nothing to read: no rows
    ++m_startedTasks;
    const quint64 generation = m_detailsGeneration;
    const QUrl url = item.url();
    m_details = mediaDetailRows(item);
    whenFinished(this, m_details, [this, generation, url](const QList<MediaDetailRow> &rows) {
        if (generation != m_detailsGeneration || m_shownUrl != url || rows.isEmpty())
            return;
        // Right after the first row ("Size"), before the dates.
        for (qsizetype i = 0; i < rows.size(); ++i)
            m_detailRows.insert(qMin(1 + i, m_detailRows.size()), rows[i]);
        showDetailRows();
    });
}

void PreviewViewController::lookAtFolder(const FileItem &item)
{
    // Resolving links and asking a volume for its figures both wait on the file
    // system, which may be a mount that does not answer.
    ++m_startedTasks;
    const QUrl url = item.url();
    m_folderLook = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &token) {
            FolderFacts facts;
            const QByteArray path = standardizedLocalPath(url);
            const QByteArray resolved = canonicalLocalPath(path);
            facts.resolved = urlFromLocalPath(resolved.isEmpty() ? path : resolved);
            if (token.isCancelled())
                return facts;
            QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
            if (!mountInfo.open(QIODevice::ReadOnly))
                return facts;
            bool isMountRoot = false;
            QString format;
            for (const MountRecord &record : Volumes::parseMountInfo(mountInfo.readAll())) {
                if (cleanLocalPath(record.mountPoint) == path) {
                    isMountRoot = true;
                    format = record.fsType; // the last mount over the folder is the one seen
                }
            }
            struct statvfs figures;
            if (!isMountRoot || ::statvfs(path.constData(), &figures) != 0)
                return facts;
            const qint64 total = qint64(figures.f_blocks) * qint64(figures.f_frsize);
            // What an ordinary user may still write, not the reserve only root may use.
            const qint64 available = qint64(figures.f_bavail) * qint64(figures.f_frsize);
            const ByteCountFormatter &bytes = byteCountFormatter();
            facts.volumeRows = {
                {QObject::tr("Capacity"), bytes.format(total)},
                {QObject::tr("Available"), bytes.format(available)},
                {QObject::tr("Used"), bytes.format(qMax<qint64>(0, total - available))},
            };
            if (!format.isEmpty())
                facts.volumeRows.append({QObject::tr("Format"), format});
            return facts;
        },
        [this, url](FolderFacts facts) {
            m_folderLook = {};
            if (m_shownUrl != url)
                return;
            if (!facts.volumeRows.isEmpty()) {
                // A volume's root shows its figures in place of a size.
                if (!m_detailRows.isEmpty())
                    m_detailRows.removeFirst();
                for (qsizetype i = 0; i < facts.volumeRows.size(); ++i)
                    m_detailRows.insert(i, facts.volumeRows[i]);
                showDetailRows();
                return;
            }
            startFolderSize(facts.resolved, url);
        });
}

void PreviewViewController::startFolderSize(const QUrl &resolved,
                                            const QUrl &itemUrl,
                                            bool isRecount)
{
    m_sizeRequest.reset();
    m_isSizing = false;
    ++m_sizeGeneration;
    m_sizedFolder = resolved;
    if (m_folderSizes == nullptr)
        return;
    if (!isRecount) {
        if (const auto entry = m_folderSizes->cachedEntry(resolved)) {
            showFolderSize(entry->size, entry->logicalSize, entry->itemCount);
            return;
        }
        updateDetailRow(tr("Size"), tr("Calculating…"));
    }
    ++m_startedTasks;
    const quint64 generation = m_sizeGeneration;
    m_isSizing = true;
    m_sizeRequest = m_folderSizes->calculateSize(resolved);
    // A recount keeps the last size on show until the new one is whole.
    if (!isRecount)
        connect(m_sizeRequest.get(), &FolderSizeRequest::progressed, this,
                [this, generation, itemUrl](const FolderScanner::Result &snapshot) {
                    showFolderSizeProgress(generation, itemUrl, snapshot.total);
                });
    connect(m_sizeRequest.get(), &FolderSizeRequest::finished, this,
            [this, generation, itemUrl](const FolderScanner::Result &result) {
                if (generation != m_sizeGeneration || m_shownUrl != itemUrl)
                    return;
                m_isSizing = false;
                showFolderSize(result.total, result.logicalTotal, result.itemCount);
            });
    connect(m_sizeRequest.get(), &FolderSizeRequest::failed, this, [this, generation, itemUrl] {
        // The folder could not be examined: it has no size, rather than a
        // "Calculating…" that never ends.
        if (generation == m_sizeGeneration && m_shownUrl == itemUrl) {
            m_isSizing = false;
            updateDetailRow(tr("Size"), QStringLiteral("--"));
        }
    });
}

void PreviewViewController::recountFolderSize(const QUrl &itemUrl)
{
    // Only a size that is whole: one being counted goes on, and a volume's root shows
    // its figures, read afresh with its next preview.
    if (m_isSizing || m_folderLook.isActive() || m_sizedFolder.isEmpty())
        return;
    startFolderSize(m_sizedFolder, itemUrl, true);
}

void PreviewViewController::showFolderSizeProgress(quint64 generation,
                                                   const QUrl &itemUrl,
                                                   qint64 total)
{
    if (generation != m_sizeGeneration || m_shownUrl != itemUrl)
        return;
    updateDetailRow(tr("Size"), tr("Calculating… ") + byteCountFormatter().format(total));
}

void PreviewViewController::cancelFolderSize()
{
    m_folderLook.cancel();
    m_folderLook = {};
    // Leaving the request stops the scan once nobody else waits for it.
    m_sizeRequest.reset();
    m_isSizing = false;
    m_sizedFolder.clear();
    ++m_sizeGeneration;
}

void PreviewViewController::showFolderSize(qint64 size,
                                           std::optional<qint64> logicalSize,
                                           std::optional<qint64> itemCount)
{
    // Reports of the scan that gave this size may still be queued behind it.
    ++m_sizeGeneration;
    const QString sizeLabel = tr("Size");
    const QString fullSizeLabel = tr("Full size");
    for (DetailRow &row : m_detailRows) {
        if (row.label == sizeLabel) {
            row.value = folderSizeText(size, std::nullopt, itemCount);
            break;
        }
    }
    m_detailRows.removeIf([&](const DetailRow &row) { return row.label == fullSizeLabel; });
    if (logicalSize) {
        const qint64 margin = qMax<qint64>(100'000'000, size / 10);
        if (size + margin < *logicalSize) {
            for (qsizetype i = 0; i < m_detailRows.size(); ++i) {
                if (m_detailRows[i].label == sizeLabel) {
                    m_detailRows.insert(i + 1,
                                        {fullSizeLabel, byteCountFormatter().format(*logicalSize)
                                                            + tr(" with cloud files")});
                    break;
                }
            }
        }
    }
    showDetailRows();
}

void PreviewViewController::updateDetailRow(const QString &label, const QString &value)
{
    for (DetailRow &row : m_detailRows) {
        if (row.label == label) {
            if (row.value == value)
                return;
            row.value = value;
            showDetailRows();
            return;
        }
    }
}

void PreviewViewController::showDetailRows()
{
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont font = smallFont(m_gridWidget->font());
    int row = 0;
    for (const DetailRow &detail : std::as_const(m_detailRows)) {
        auto *label = new QLabel(detail.label, m_gridWidget);
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto *value = new ElidedValueLabel(detail.value, m_gridWidget);
        value->setFont(font);
        m_grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        m_grid->addWidget(value, row, 1);
        ++row;
    }
}

void PreviewViewController::clearPreview()
{
    m_folderRead.cancel();
    m_folderRead = {};
    cancelFolderSize();
    installPreviewView(nullptr);
    m_shownUrl.reset();
    followFolder(nullptr);
}

void PreviewViewController::followFolder(const FileItem *item)
{
    FolderModel *model = nullptr;
    if (item != nullptr && item->isFolder) {
        // Only a folder a view lists already: the column lists and watches nothing of
        // its own, and a folder merely selected is not read for it.
        const QUrl folder = item->url();
        model = FolderModel::find(folder, false);
        if (model == nullptr)
            model = FolderModel::find(folder, true);
        // The views that listed it left it: so does the column.
        if (model != nullptr && model == m_followed && model->observerCount() == 1)
            model = nullptr;
    }
    if (model == m_followed)
        return;
    disconnect(m_followedChanges);
    FolderModel::detach(std::exchange(m_followed, nullptr), *this);
    if (model == nullptr)
        return;
    m_followed = FolderModel::attach(model->folder(), model->showsHidden(), *this);
    m_followedChanges = connect(m_followed, &FolderModel::entriesMerged, this, [this] {
        if (m_shownUrl)
            recountFolderSize(*m_shownUrl);
    });
}

void PreviewViewController::folderListed(FolderModel &model)
{
    // Listed again: items may have come or gone meanwhile.
    if (&model == m_followed && m_shownUrl)
        recountFolderSize(*m_shownUrl);
}

} // namespace Vorel
