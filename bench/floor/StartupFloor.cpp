// The floor of a start: a widgets program that shows one empty window of the browser
// window's size and prints when it is on screen, as Vorel does with
// VOREL_STARTUP_TIMESTAMP set. It links only Qt's widgets, so the difference to Vorel's
// figure is what Vorel itself adds.
//
// With --furnished the window holds what Vorel's first window shows, made from stock
// widgets with nothing behind them: a menu bar of as many commands, a toolbar of theme
// icons and a search field, a sidebar of places and tags, a list of ten items in four
// columns, a path bar and a footer, and a preview with the folder's icon at its size.
// What that costs is the toolkit's share of a first window, which no program of these
// parts gets below.
//
// With --hold it shows nothing: it connects to the display, prints "holding" and stays
// until it is ended, as a desktop's window manager and panels stay connected between
// two starts of a program.
#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// The browser window's size, as Vorel makes it on a first start.
constexpr int windowWidth = 1180;
constexpr int windowHeight = 720;

class FirstWindowStamp final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::fprintf(stderr, "first window: %lld\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

// The Adwaita theme's file at `path` under one of the data folders, as Vorel finds it
// when the desktop names no theme of its own.
QString adwaitaFile(const QString &path)
{
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("icons/Adwaita/") + path);
}

// A theme's PNG icon read at `side` pixels by the reader named, as Vorel reads them:
// guessing the format, or an icon engine doing so, has Qt load every image format
// plugin to ask each, which Vorel never does.
QIcon pngIcon(const QString &path, int side)
{
    QImageReader reader(adwaitaFile(path), "png");
    reader.setAutoDetectImageFormat(false);
    reader.setScaledSize(QSize(side, side));
    return QIcon(QPixmap::fromImage(reader.read()));
}

// A symbolic icon of the theme's, from its `context` folder ("actions", "places"), drawn
// by Qt's SVG icon engine.
QIcon symbolicIcon(const char *context, const char *name)
{
    return QIcon(adwaitaFile(QStringLiteral("scalable/%1/%2-symbolic.svg")
                                 .arg(QLatin1StringView(context), QLatin1StringView(name))));
}

// The style with no image files read for the toolbars' and the menu bar's overflow
// buttons, which are out of sight in this window. Reading an image file by name has Qt
// load every image format plugin; Vorel's style draws those few images instead.
class NoStandardImagesStyle final : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap which,
                       const QStyleOption *option,
                       const QWidget *widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton
            || which == SP_ToolBarVerticalExtensionButton || which == SP_LineEditClearButton)
            return {};
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

void addMenus(QMainWindow &window)
{
    // Seven menus of some hundred commands in all, each with a shortcut, as Vorel's.
    const char *const menus[] = {"Vorel", "File", "Edit", "View", "Go", "Panes", "Window"};
    int command = 0;
    for (const char *title : menus) {
        QMenu *menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int i = 0; i < 16; ++i, ++command) {
            QAction *action = menu->addAction(QStringLiteral("Command number %1").arg(command));
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key(Qt::Key_A + i)));
            if (i % 5 == 4)
                menu->addSeparator();
        }
    }
}

void addToolbar(QMainWindow &window)
{
    QToolBar *toolbar = window.addToolBar(QStringLiteral("Toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const char *const icons[] = {"sidebar-show", "go-previous", "go-next",
                                 "view-grid",    "view-list",   "view-continuous",
                                 "view-paged",   "view-dual",   "document-send",
                                 "view-more",    "edit-find",   "sidebar-show-right"};
    for (const char *name : icons)
        toolbar->addAction(symbolicIcon("actions", name), QString::fromLatin1(name));
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    toolbar->addWidget(search);
}

QTreeView *sidebar(QObject *owner)
{
    auto *model = new QStandardItemModel(owner);
    const QIcon place = symbolicIcon("places", "user-trash");
    const QList<QStringList> sections = {
        {QStringLiteral("Favorites"), QStringLiteral("Recents"), QStringLiteral("Home")},
        {QStringLiteral("Locations"), QStringLiteral("File System"), QStringLiteral("Volume"),
         QStringLiteral("Trash")},
        {QStringLiteral("Tags"), QStringLiteral("Red"), QStringLiteral("Orange"),
         QStringLiteral("Yellow"), QStringLiteral("Green"), QStringLiteral("Blue"),
         QStringLiteral("Purple"), QStringLiteral("Gray")},
    };
    // Each section's title first, then its rows.
    for (const QStringList &section : sections) {
        auto *header = new QStandardItem(section.first());
        for (const QString &row : section.mid(1))
            header->appendRow(new QStandardItem(place, row));
        model->appendRow(header);
    }
    auto *view = new QTreeView;
    view->setModel(model);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->expandAll();
    return view;
}

QWidget *pane(QObject *owner)
{
    auto *model = new QStandardItemModel(0, 4, owner);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date Modified"),
                                      QStringLiteral("Size"), QStringLiteral("Kind")});
    const QIcon folder = pngIcon(QStringLiteral("16x16/places/folder.png"), 16);
    const QIcon text = pngIcon(QStringLiteral("16x16/mimetypes/text-x-generic.png"), 16);
    for (int i = 0; i < 10; ++i) {
        const bool isFolder = i < 3;
        model->appendRow(
            {new QStandardItem(isFolder ? folder : text, QStringLiteral("file %1.txt").arg(i)),
             new QStandardItem(QStringLiteral("Today at 06:%1").arg(10 + i)),
             new QStandardItem(isFolder ? QStringLiteral("4 KB")
                                        : QStringLiteral("%1 bytes").arg(i)),
             new QStandardItem(isFolder ? QStringLiteral("Folder")
                                        : QStringLiteral("Plain text document"))});
    }
    auto *list = new QTreeView;
    list->setModel(model);
    list->setAlternatingRowColors(true);
    list->setRootIsDecorated(false);
    list->header()->setSortIndicatorShown(true);

    auto *path = new QHBoxLayout;
    for (const char *part : {"File System", "tmp", "ten"}) {
        auto *button = new QPushButton(QString::fromLatin1(part));
        button->setFlat(true);
        path->addWidget(button);
    }
    path->addStretch();
    auto *footer = new QHBoxLayout;
    footer->addWidget(new QLabel(QStringLiteral("10 items, 75.37 GB available")));
    footer->addStretch();
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setFixedWidth(80);
    footer->addWidget(slider);

    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    layout->addLayout(path);
    layout->addLayout(footer);
    return widget;
}

QWidget *preview()
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    auto *icon = new QLabel;
    icon->setPixmap(pngIcon(QStringLiteral("512x512/places/folder.png"), 255).pixmap(255));
    layout->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("ten"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Folder")));
    auto *rows = new QFormLayout;
    rows->addRow(QStringLiteral("Size"), new QLabel(QStringLiteral("45 KB on disk for 10 items")));
    rows->addRow(QStringLiteral("Created"), new QLabel(QStringLiteral("Today at 06:49")));
    rows->addRow(QStringLiteral("Modified"), new QLabel(QStringLiteral("Today at 08:22")));
    rows->addRow(QStringLiteral("Where"), new QLabel(QStringLiteral("/tmp")));
    layout->addLayout(rows);
    layout->addStretch();
    return widget;
}

std::unique_ptr<QWidget> furnishedWindow()
{
    QApplication::setStyle(new NoStandardImagesStyle);
    auto window = std::make_unique<QMainWindow>();
    addMenus(*window);
    addToolbar(*window);
    auto *split = new QSplitter;
    split->addWidget(sidebar(split));
    split->addWidget(pane(split));
    split->addWidget(preview());
    split->setSizes({200, 700, 280});
    window->setCentralWidget(split);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.contains(QStringLiteral("--hold"))) {
        std::fprintf(stderr, "holding\n");
        return app.exec();
    }
    FirstWindowStamp stamp;
    app.installEventFilter(&stamp);
    std::unique_ptr<QWidget> window = arguments.contains(QStringLiteral("--furnished"))
                                          ? furnishedWindow()
                                          : std::make_unique<QWidget>();
    window->resize(windowWidth, windowHeight);
    window->show();
    return app.exec();
}
