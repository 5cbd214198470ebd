#pragma once

namespace engine::cache
{

class Hotspot;

// One unit of cache work: a run of the hotspot's decode step (Hotspot::decodePending) on a worker. Its priority and
// sub-priority are the hotspot's at the moment they are asked for.
struct CacheTask
{
    Hotspot* hotspot = nullptr;
};

} // namespace engine::cache
