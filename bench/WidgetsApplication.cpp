#include "bench/Commands.h"
#include "platform/Plugins.h"
#include "views/FileIcons.h"
#include "widgets/ApplicationStyle.h"

#include <QApplication>

namespace Vorel::Bench {

namespace {

// An application set up as the program sets up its own before its first window: its
// style, our PNG reader before Qt's image plugins, the file icons' fallback theme and the
// image formats loaded on a worker. Without them a bench's first file icon loads every
// image plugin on the main thread, which no start of the program does.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new ApplicationStyle);
    addPluginFoldersToLibraryPaths();
    installFileIconFallback();
    preloadImageFormats();
    return app;
}

const WidgetsApplicationRegistrar registrar(makeApplication);

} // namespace

} // namespace Vorel::Bench
