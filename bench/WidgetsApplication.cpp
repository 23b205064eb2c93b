#include "bench/Commands.h"

#include <QApplication>

namespace Vorel::Bench {

namespace {

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

const WidgetsApplicationRegistrar registrar(makeApplication);

} // namespace

} // namespace Vorel::Bench
