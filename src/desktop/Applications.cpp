/*
 * Makes the XDG implementation behind the Applications interface, either reading entries itself or
 * answering from a given index.
 */
#include "desktop/Applications.h"

#include "desktop/XdgApplications.h"

namespace Vorel {

std::unique_ptr<Applications> Applications::create() { return std::make_unique<XdgApplications>(); }

std::unique_ptr<Applications> Applications::create(std::shared_ptr<const ApplicationIndex> index)
{
    return std::make_unique<XdgApplications>(std::move(index));
}

} // namespace Vorel
