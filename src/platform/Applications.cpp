/*
 * Binds the Applications interface to its XDG implementation; the caller owns it.
 */
#include "platform/Applications.h"

#include "platform/XdgApplications.h"

namespace Vorel {

std::unique_ptr<Applications> Applications::create() { return std::make_unique<XdgApplications>(); }

} // namespace Vorel
