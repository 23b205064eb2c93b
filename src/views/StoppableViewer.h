#pragma once

namespace Vorel {

// A view that plays, decodes or loads something and must be stopped before it is
// removed; whoever removes it calls stopViewer first. Shared by the folder views'
// previews and the viewer's views, so one dynamic_cast finds either.
class StoppableViewer
{
public:
    virtual ~StoppableViewer() = default;
    virtual void stopViewer() = 0;
};

} // namespace Vorel
