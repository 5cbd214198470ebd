#pragma once

#include "engine/DoubleBuffered.h"

#include <list>

// A double-buffered linked list (see DoubleBuffered): commits sleep 1 ms between checks for readers. For lists that
// threads other than the audio threads walk for longer (a timeline's clip views).
template <class T> class DoubleBufferedList : public DoubleBuffered<std::list<T>, CommitWait::Sleep>
{
};
