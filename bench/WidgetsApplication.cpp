#include "app/AppDelegate.h"
#include "bench/Commands.h"
#include "views/FileIcons.h"

#include <QApplication>

namespace Vorel::Bench {

namespace {

// An application set up as the program sets up its own around its first window: its
// style, our PNG reader before Qt's image plugins, the file icons' fallback theme, the
// image formats loaded on a worker and the icon themes read. Without them a bench's first
// file icon loads every image plugin and reads the themes on the main thread, which the
// program does before any folder of the user's is listed.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    setUpApplicationLook();
    preloadImageFormats();
    warmFileIcons();
    return app;
}

const WidgetsApplicationRegistrar registrar(makeApplication);

} // namespace

} // namespace Vorel::Bench
